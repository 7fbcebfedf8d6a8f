// The pipeline's WordLevel model: a piece is one vocabulary entry or the
// unknown token, as the reference tokenizer runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/models/model_fields.h"
#include "vocab-ir/seeded_hash.h"

namespace models {

struct WordLevel {
  vocab_ir::StringMap<std::uint32_t> vocab;
  std::optional<std::uint32_t> unk_id;     // nothing when `unk_token` is not in the vocabulary
  IdIndex entry_of_id;                     // id -> entry of `vocab`
};

runeforge::Result<WordLevel> decode_wordlevel(const definition::JsonDocument& document,
                                              const definition::JsonValue& model);

// Appends the id of `piece`, or the unknown id; fails when the piece is no
// entry and the unknown token is none either.
runeforge::Status wordlevel_encode(const WordLevel& model, std::string_view piece, std::vector<std::uint32_t>& ids);

}  // namespace models
