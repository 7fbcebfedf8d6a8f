// A whole JSON document as a tree of plain values, for the components of a
// definition file: small, varied and read once at load, so a tree that the
// decoders walk at leisure costs nothing that matters.
//
// Every value keeps the byte offset where it starts, so a decoder that
// refuses a value can say where it stands: its path from the root and its
// line and column (value_error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"

namespace definition {

enum class JsonType : unsigned char { Null, Boolean, Number, String, Array, Object };

struct JsonMember;

struct JsonValue {
  JsonType type = JsonType::Null;
  bool boolean = false;             // Boolean
  bool integral = false;            // Number: written without fraction or exponent
  std::string text;                 // String: the decoded contents; Number: the lexeme
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in file order
  std::size_t offset = 0;           // byte offset in the document where the value starts
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

struct JsonDocument {
  std::string text;  // the document itself, for line and column in errors
  JsonValue root;
};

// Parses `text` (valid UTF-8, strict RFC 8259, nesting up to 127) into a
// document that owns a copy of it. Errors: the JSON reader's "... at line L
// column C", as a Json lower-level error.
runeforge::Result<JsonDocument> parse_json_document(std::string text);

// The member `key` of an object, or nullptr when it has none (or `object` is
// no object). With repeated keys, the last one counts, as in most readers.
const JsonValue* find_member(const JsonValue& object, std::string_view key);

// "`{path}`: {message} (line L, column C)" for a value of `document`, the
// path written as the file's keys and indices (`normalizer.normalizers[2]`,
// the root as `(root)`).
runeforge::ErrorChain value_error(const JsonDocument& document, const JsonValue& value, std::string_view message);

// The name of a type in messages: "null", "a boolean", "a number", ...
std::string_view type_name(JsonType type);

// Typed reading of an optional member of `object`: its value, or `fallback`
// when the member is absent (a null is a value of the wrong type here);
// a value of another type is refused with value_error naming what was
// expected.
runeforge::Result<bool> read_bool(const JsonDocument& document, const JsonValue& object, std::string_view key,
                                  bool fallback);
runeforge::Result<std::string> read_string(const JsonDocument& document, const JsonValue& object,
                                           std::string_view key, std::string fallback);
// An integer from 0 to 2^64 - 1 written without fraction or exponent.
runeforge::Result<std::uint64_t> read_uint(const JsonDocument& document, const JsonValue& object,
                                           std::string_view key, std::uint64_t fallback);

}  // namespace definition
