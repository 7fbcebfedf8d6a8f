// The pipeline's WordPiece model: the core's greedy longest-match walk
// (walker/wordpiece_encoder.h gives the reference's pieces), with the
// reference's handling of long words and of a missing unknown token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/models/model_fields.h"
#include "trie-builder/double_array_trie.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/wordpiece_encoder.h"

namespace models {

struct WordPiece {
  vocab_ir::VocabIr ir;  // the vocabulary and the continuing-subword prefix
  trie_builder::DoubleArrayTrie trie;
  walker::WordPieceCall call;                        // the unknown id and the state after the prefix
  std::optional<std::size_t> max_input_chars_per_word;  // nothing: no limit
  IdIndex entry_of_id;                               // id -> entry of ir.vocab
};

runeforge::Result<WordPiece> decode_wordpiece(const definition::JsonDocument& document,
                                              const definition::JsonValue& model);

// Appends the ids of `piece`: the unknown token alone for a word of more
// characters than the limit or one that no sequence of entries covers.
// Fails only when that token is needed and the vocabulary lacks it.
runeforge::Status wordpiece_encode(const WordPiece& model, std::string_view piece, std::vector<std::uint32_t>& ids);

}  // namespace models
