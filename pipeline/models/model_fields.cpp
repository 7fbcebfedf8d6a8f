/*
 * Reads and checks the members of a JSON model object, and looks up tokens and ids in the
 * vocabulary that results. The readers return either a typed value or an error placed at the
 * offending JSON value. Lookup from id to token takes two steps: an index built once from the
 * finished vocabulary gives the entry's position, and the vocabulary gives the key at that
 * position.
 */
#include "pipeline/models/model_fields.h"

#include <algorithm>
#include <charconv>

namespace models {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;

const JsonValue* present_member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = definition::find_member(object, key);
  return value && value->type != JsonType::Null ? value : nullptr;
}

runeforge::Result<std::optional<std::string>> read_optional_string(const JsonDocument& document,
                                                                   const JsonValue& object, std::string_view key) {
  const JsonValue* value = present_member(object, key);
  if (!value) return std::optional<std::string>();
  if (value->type != JsonType::String) {
    return definition::value_error(document, *value,
                                   std::string("expected a string or null, found ").append(definition::type_name(value->type)));
  }
  // An empty string counts as present and is returned as such, distinct from an absent member.
  return std::optional<std::string>(value->text);
}

runeforge::Result<bool> read_flag(const JsonDocument& document, const JsonValue& object, std::string_view key,
                                  bool fallback) {
  const JsonValue* value = present_member(object, key);
  if (!value) return fallback;
  // Nothing is converted: 0, 1 or "true" is an error, not a flag.
  if (value->type != JsonType::Boolean) {
    return definition::value_error(document, *value,
                                   std::string("expected a boolean or null, found ").append(definition::type_name(value->type)));
  }
  return value->boolean;
}

runeforge::Result<std::uint32_t> read_u32(const JsonDocument& document, const JsonValue& value, std::string_view what) {
  std::uint32_t number = 0;
  if (value.type == JsonType::Number && value.integral) {
    const char* end = value.text.data() + value.text.size();
    const std::from_chars_result read = std::from_chars(value.text.data(), end, number);
    // Both tests are needed. 4294967296 sets an out-of-range error, and a text read only in part
    // leaves `ptr` short of the end. A minus sign fails as well, since from_chars takes none for
    // an unsigned type.
    if (read.ec == std::errc() && read.ptr == end) return number;
  }
  return definition::value_error(document, value,
                                 std::string(what).append(" must be an integer from 0 to 4294967295"));
}

runeforge::Status refuse_unknown_keys(const JsonDocument& document, const JsonValue& object, std::string_view owner,
                                      std::initializer_list<std::string_view> known) {
  // Values are not looked at, so an unknown key is refused even when it holds null.
  for (const definition::JsonMember& member : object.members) {
    bool is_known = false;
    for (const std::string_view key : known) is_known |= member.key == key;
    if (!is_known) {
      return definition::value_error(document, member.value,
                                     std::string(owner) + " has an option this tokenizer does not support: `" +
                                         member.key + "`");
    }
  }
  return runeforge::Status::success();
}

runeforge::Result<vocab_ir::StringMap<std::uint32_t>> read_vocab_object(const JsonDocument& document,
                                                                        const JsonValue& model,
                                                                        std::string_view owner) {
  const JsonValue* vocab = present_member(model, "vocab");
  if (!vocab || vocab->type != JsonType::Object) {
    // A `vocab` of the wrong type is pointed at itself; when it is absent or null the error points
    // at the model.
    return definition::value_error(document, vocab ? *vocab : model,
                                   std::string(owner) + " needs a `vocab` object of token ids");
  }
  vocab_ir::StringMap<std::uint32_t> tokens(vocab->members.size());
  for (const definition::JsonMember& member : vocab->members) {
    RUNEFORGE_TRY(const std::uint32_t id, read_u32(document, member.value, "a vocabulary id"));
    // Two tokens may carry the same id; that is not refused here, and IdIndex settles which one
    // answers for it.
    tokens.insert_or_assign(member.key, id);
  }
  return tokens;
}

std::optional<std::uint32_t> find_id(const vocab_ir::StringMap<std::uint32_t>& vocab, std::string_view token) {
  const std::size_t entry = vocab.index_of(token);
  if (entry == vocab_ir::StringMap<std::uint32_t>::kNoIndex) return std::nullopt;
  return vocab.value_at(entry);
}

// Marks a free slot in the flat table. It stands among entry positions, not ids, so the id
// 4294967295 is not mistaken for it.
constexpr std::uint32_t kNoEntry = ~std::uint32_t{0};

IdIndex::IdIndex(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  std::uint64_t highest = 0;
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) highest = std::max<std::uint64_t>(highest, vocab.value_at(entry));
  // Flat costs at most about four slots per entry plus 1024. With 1000 entries the bound is 5024:
  // a highest id of 5023 gives a flat table of 5024 slots, while 5024 goes to the hash table.
  is_flat_ = highest < 4 * std::uint64_t{vocab.size()} + 1024;
  // In an empty vocabulary `highest` is 0 without any entry having that id, so the table gets no
  // slots.
  if (is_flat_) flat_.assign(vocab.empty() ? 0 : highest + 1, kNoEntry);
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    const auto index = static_cast<std::uint32_t>(entry);
    if (is_flat_) {
      // Entries come in ascending order, so for a repeated id the last one overwrites the others,
      // as in the sparse table.
      flat_[vocab.value_at(entry)] = index;
    } else {
      sparse_.insert_or_assign(vocab.value_at(entry), index);
    }
  }
}

std::optional<std::uint32_t> IdIndex::entry_of(std::uint32_t id) const {
  if (!is_flat_) {
    const std::uint32_t* entry = sparse_.find(id);
    return entry ? std::optional<std::uint32_t>(*entry) : std::nullopt;
  }
  // The size test must come first, as ids from a caller may lie beyond the table. A default-made
  // index is flat and empty, so it finds nothing for any id.
  if (id >= flat_.size() || flat_[id] == kNoEntry) return std::nullopt;
  return flat_[id];
}

// `index` must have been built from this same `vocab` in its present state: it holds positions
// only, and with another vocabulary they would name the wrong tokens.
std::optional<std::string_view> token_of_id(const vocab_ir::StringMap<std::uint32_t>& vocab, const IdIndex& index,
                                            std::uint32_t id) {
  const std::optional<std::uint32_t> entry = index.entry_of(id);
  if (!entry) return std::nullopt;
  return vocab.key_at(*entry);
}

}  // namespace models
