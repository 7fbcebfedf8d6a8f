// Reading the members of a `model` object the way the reference loader
// reads them: a member holding null counts as absent (published files write
// `"dropout": null`, `"unk_token": null`), a value of the wrong type is
// refused rather than taken as the default, and every key the model does
// not know is refused, so no option is silently dropped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "vocab-ir/seeded_hash.h"
#include "walker/u64_map.h"

namespace models {

// The member `key` of `object`, or nullptr when it is absent or null.
const definition::JsonValue* present_member(const definition::JsonValue& object, std::string_view key);

// A string member; nothing when absent or null.
runeforge::Result<std::optional<std::string>> read_optional_string(const definition::JsonDocument& document,
                                                                   const definition::JsonValue& object,
                                                                   std::string_view key);
// A boolean member; `fallback` when absent or null.
runeforge::Result<bool> read_flag(const definition::JsonDocument& document, const definition::JsonValue& object,
                                  std::string_view key, bool fallback);

// `value` as a 32-bit unsigned integer written without fraction or
// exponent; `what` names it in the error.
runeforge::Result<std::uint32_t> read_u32(const definition::JsonDocument& document, const definition::JsonValue& value,
                                          std::string_view what);

// Refuses the first member of `object` whose key is not in `known`,
// naming the owner ("BPE model") and the key.
runeforge::Status refuse_unknown_keys(const definition::JsonDocument& document, const definition::JsonValue& object,
                                      std::string_view owner, std::initializer_list<std::string_view> known);

// The `vocab` object {token: id}: a later repeat of a token replaces the
// earlier one, as in the reference loader. Refused when absent or not an
// object, or when an id is no 32-bit unsigned integer.
runeforge::Result<vocab_ir::StringMap<std::uint32_t>> read_vocab_object(const definition::JsonDocument& document,
                                                                        const definition::JsonValue& model,
                                                                        std::string_view owner);

// The id of `token` in `vocab`, or nothing.
std::optional<std::uint32_t> find_id(const vocab_ir::StringMap<std::uint32_t>& vocab, std::string_view token);

// The entry of `vocab` that holds each id (a repeated id: its last entry):
// a flat table when the ids are dense, as files number them, and a hash
// table when they are sparse, so that an id near 2^32 costs no 16 GiB.
class IdIndex {
 public:
  IdIndex() = default;
  explicit IdIndex(const vocab_ir::StringMap<std::uint32_t>& vocab);

  std::optional<std::uint32_t> entry_of(std::uint32_t id) const;

 private:
  std::vector<std::uint32_t> flat_;  // all ones where no entry holds the id
  walker::U64Map<std::uint32_t> sparse_;
  bool is_flat_ = true;
};

// The token of `id` through `index`, or nothing.
std::optional<std::string_view> token_of_id(const vocab_ir::StringMap<std::uint32_t>& vocab, const IdIndex& index,
                                            std::uint32_t id);

}  // namespace models
