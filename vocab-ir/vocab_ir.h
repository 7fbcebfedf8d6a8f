// VocabIr: the one description of a vocabulary that the trie builder and the
// encoders work from, and build_vocab_ir, which makes it from a decoded model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "module/error_chain.h"
#include "vocab-ir/hf_json.h"
#include "vocab-ir/merge_rules.h"
#include "vocab-ir/score_list.h"
#include "vocab-ir/seeded_hash.h"

namespace vocab_ir {

enum class ModelKind : std::uint8_t { Bpe = 0, WordPiece = 1, Unigram = 2 };

struct VocabIr {
  StringMap<std::uint32_t> vocab;  // token -> id; ids may repeat and need not be dense
  MergeRules merges;               // Bpe only, in file order
  ScoreList scores;                // Unigram only, file order, repeats kept
  std::optional<std::string> continuing_subword_prefix;  // absent stays absent here
  ModelKind kind = ModelKind::Bpe;
};

// Selects the kind from `type` ("BPE", "WordPiece", "Unigram", exactly),
// keeps the sections that kind uses and ranks the merge rules. Fails with
// "unsupported model type: {}" or
// "unigram score token `{}` missing from vocab table".
runeforge::Result<VocabIr> build_vocab_ir(HfModel model);

}  // namespace vocab_ir
