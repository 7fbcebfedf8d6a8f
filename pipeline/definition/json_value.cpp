/*
 * Reads JSON text into a tree of owned values, then serves lookups, typed reads and error messages
 * from it. Parsing recurses once per nested value and records where each one starts. Errors about
 * a value rebuild its path by searching the tree for that very node and work out line and column
 * from the stored offset. That search runs only when an error is made, so nodes need no link to
 * their parent.
 */
#include "pipeline/definition/json_value.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "vocab-ir/json_reader.h"

namespace definition {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;

// Fills `out` in place and returns false on failure, with the details left in the reader for
// parse_json_document to fetch.
bool read_value(vocab_ir::JsonReader& reader, JsonValue& out) {
  const vocab_ir::JsonKind kind = reader.peek();
  // Taken before anything of the value is consumed, so that errors point at its start.
  out.offset = reader.offset();
  switch (kind) {
    case vocab_ir::JsonKind::Object:
      out.type = JsonType::Object;
      return reader.read_object([&](std::string_view key) {
        // The member is added first and then filled through back(). That reference stays valid
        // because the nested call grows only the new value's own vectors, not this one. Repeated
        // keys are all kept here; find_member chooses among them.
        out.members.push_back(JsonMember{std::string(key), JsonValue{}});
        return read_value(reader, out.members.back().value);
      });
    case vocab_ir::JsonKind::Array:
      out.type = JsonType::Array;
      return reader.read_array([&](std::size_t) {
        out.items.emplace_back();
        return read_value(reader, out.items.back());
      });
    case vocab_ir::JsonKind::String: {
      out.type = JsonType::String;
      std::string_view contents;
      if (!reader.read_string(contents)) return false;
      out.text.assign(contents);
      return true;
    }
    case vocab_ir::JsonKind::Number: {
      out.type = JsonType::Number;
      vocab_ir::JsonNumber number;
      if (!reader.read_number(number)) return false;
      // The number stays as written, so each consumer can choose its own conversion: read_uint
      // parses an integer without going through a double, which could round large values.
      out.text.assign(number.lexeme);
      out.integral = number.integral;
      return true;
    }
    case vocab_ir::JsonKind::Boolean:
    case vocab_ir::JsonKind::Null:
    case vocab_ir::JsonKind::End:
    case vocab_ir::JsonKind::Invalid:
      break;
  }
  if (kind == vocab_ir::JsonKind::Null) {
    out.type = JsonType::Null;
    return reader.read_null();
  }
  if (kind == vocab_ir::JsonKind::Boolean) {
    // The reader has no boolean call: a boolean is told by its first byte
    // and checked by skipping it.
    out.type = JsonType::Boolean;
    const std::size_t start = reader.offset();
    if (!reader.skip_decoded_value()) return false;
    out.boolean = reader.offset() - start == 4;  // "true"; "false" has five bytes
    return true;
  }
  // Reached for End and Invalid, where no value begins.
  return reader.fail_type("a value");
}

// Appends the path from `node` down to `target` to `path`; false when
// `target` is not inside `node`.
bool find_path(const JsonValue& node, const JsonValue* target, std::string& path) {
  // Nodes are matched by address, not by content, so two equal values elsewhere in the tree are
  // not confused.
  if (&node == target) return true;
  const std::size_t kept = path.size();
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    path += '[';
    path += std::to_string(i);
    path += ']';
    if (find_path(node.items[i], target, path)) return true;
    // Cuts the failed branch off again, so the next sibling extends the same parent path.
    path.resize(kept);
  }
  for (const JsonMember& member : node.members) {
    // The dot is left out at the root, giving `decoder.type` rather than `.decoder.type`.
    if (!path.empty()) path += '.';
    path += member.key;
    if (find_path(member.value, target, path)) return true;
    path.resize(kept);
  }
  return false;
}

ErrorChain wrong_type(const JsonDocument& document, const JsonValue& value, std::string_view expected) {
  std::string message = "expected ";
  message += expected;
  message += ", found ";
  message += type_name(value.type);
  return value_error(document, value, message);
}

}  // namespace

Result<JsonDocument> parse_json_document(std::string text) {
  JsonDocument document;
  document.text = std::move(text);
  vocab_ir::JsonReader reader(document.text);
  // expect_end refuses anything left over after the root value. The reader works on document.text
  // because `text` has been moved from by then.
  if (!read_value(reader, document.root) || !reader.expect_end()) return reader.error();
  return document;
}

const JsonValue* find_member(const JsonValue& object, std::string_view key) {
  // Walks backwards so the last of several equal keys is found first: {"a": 1, "a": 2} gives 2.
  // Values that are not objects have no members and fall through to nullptr.
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

ErrorChain value_error(const JsonDocument& document, const JsonValue& value, std::string_view message) {
  std::string path;
  // The path is empty when `value` is the root itself, and a value outside this document's tree is
  // also shown as the root.
  if (!find_path(document.root, &value, path) || path.empty()) path = "(root)";
  const std::string_view before = std::string_view(document.text).substr(0, std::min(value.offset, document.text.size()));
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t newline = before.rfind('\n');
  const std::size_t column = before.size() - (newline == std::string_view::npos ? 0 : newline + 1) + 1;
  std::string text = "`" + path + "`: ";
  text += message;
  text += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
  return ErrorChain::from_message(std::move(text));
}

std::string_view type_name(JsonType type) {
  switch (type) {
    case JsonType::Null: return "null";
    case JsonType::Boolean: return "a boolean";
    case JsonType::Number: return "a number";
    case JsonType::String: return "a string";
    case JsonType::Array: return "an array";
    case JsonType::Object: return "an object";
  }
  return "a value";
}

Result<bool> read_bool(const JsonDocument& document, const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue* value = find_member(object, key);
  // Only an absent member takes the fallback; a null one goes on to the type check and is refused.
  if (value == nullptr) return fallback;
  if (value->type != JsonType::Boolean) return wrong_type(document, *value, "a boolean");
  return value->boolean;
}

Result<std::string> read_string(const JsonDocument& document, const JsonValue& object, std::string_view key,
                                std::string fallback) {
  const JsonValue* value = find_member(object, key);
  if (value == nullptr) return fallback;
  if (value->type != JsonType::String) return wrong_type(document, *value, "a string");
  return value->text;
}

Result<std::uint64_t> read_uint(const JsonDocument& document, const JsonValue& object, std::string_view key,
                                std::uint64_t fallback) {
  const JsonValue* value = find_member(object, key);
  if (value == nullptr) return fallback;
  std::uint64_t number = 0;
  const char* first = value->text.data();
  const char* last = first + value->text.size();
  if (value->type != JsonType::Number || !value->integral || value->text.front() == '-' ||
      std::from_chars(first, last, number).ptr != last) {
    return wrong_type(document, *value, "an integer from 0 to 2^64 - 1");
  }
  return number;
}

}  // namespace definition
