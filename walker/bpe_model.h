// BpeModel: the merge rules of a BPE tokenizer, compiled once when the
// tokenizer is built, so that encoding a word neither rebuilds a table nor
// builds a string.
//
// Every string that can be a symbol while merging (each vocabulary token,
// each part of a merge rule and each rule's join) gets an integer symbol
// id. The pair table maps two adjacent symbols to the rule's rank and the
// symbol of their join. Symbol 0 stands for any code point whose string is
// none of those strings: it is part of no rule and of no token, so it never
// merges and never has an id.
//
// A symbol keeps no bytes: a symbol alive at word position i is the join of
// the word's code points i .. next[i] - 1, so error messages take its bytes
// from the word itself.
#pragma once

#include <cstdint>
#include <vector>

#include "vocab-ir/vocab_ir.h"
#include "walker/u64_map.h"

namespace walker {

inline constexpr std::uint32_t kUnknownSymbol = 0;
inline constexpr std::uint64_t kNotInVocab = std::uint64_t{1} << 32;
// Code points below this (all of one and two UTF-8 bytes) find their symbol
// in a flat array; the rest in a hash table.
inline constexpr char32_t kFlatCodePoints = 0x800;

struct MergeResult {
  std::uint32_t rank;
  std::uint32_t joined;  // symbol of left followed by right
};

struct BpeModel {
  std::vector<std::uint64_t> token_ids;         // per symbol: its vocabulary id, or kNotInVocab
  std::vector<std::uint32_t> flat_code_points;  // symbol per code point below kFlatCodePoints (empty unless BPE)
  U64Map<std::uint32_t> other_code_points;      // symbol per code point from kFlatCodePoints up
  U64Map<MergeResult> pairs;                    // pair_key(left, right); a repeated pair keeps its later rule
  // Per vocabulary entry (the map's dense index): 1 when its string, encoded
  // as a word, gives its own id alone. Filled by mark_whole_tokens; empty
  // means unknown for every entry.
  std::vector<std::uint8_t> whole_tokens;
};

inline std::uint64_t pair_key(std::uint32_t left, std::uint32_t right) {
  return (std::uint64_t{left} << 32) | right;
}

// The symbol of the one-code-point string `cp`, or kUnknownSymbol.
inline std::uint32_t code_point_symbol(const BpeModel& model, char32_t cp) {
  if (cp < model.flat_code_points.size()) return model.flat_code_points[cp];
  const std::uint32_t* symbol = model.other_code_points.find(cp);
  return symbol ? *symbol : kUnknownSymbol;
}

// Compiles the vocabulary and merge rules of a `Bpe` IR, in time linear in
// their size; any other kind gets an empty model, which no encoder reads.
BpeModel build_bpe_model(const vocab_ir::VocabIr& ir);

}  // namespace walker
