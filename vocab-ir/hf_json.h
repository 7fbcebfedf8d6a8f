// The decoded `model` section of a definition file, and its strict decoder.
//
// Only five keys of `model` are decoded; every other key, at either level, is
// checked for JSON syntax and skipped. Every string is an owned copy, so the
// file text may be released as soon as decoding returns. A decoded field is a
// member here and one row of the field table in hf_json.cpp (kModelFields),
// from which the array form's length and its messages follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "module/error_chain.h"
#include "vocab-ir/hf_merges.h"
#include "vocab-ir/score_list.h"
#include "vocab-ir/seeded_hash.h"

namespace vocab_ir {

struct HfModel {
  std::string type;
  StringMap<std::uint32_t> vocab;
  std::optional<HfMerges> merges;
  std::optional<ScoreList> vocab_scores;
  std::optional<std::string> continuing_subword_prefix;
};

struct HfJson {
  HfModel model;
};

// Decodes the whole file text. On any fault of syntax or shape the error is
// "parse tokenizers.json" wrapped around the JSON reader's description with
// its line and column.
runeforge::Result<HfJson> parse_tokenizer_json(std::string_view text);

}  // namespace vocab_ir
