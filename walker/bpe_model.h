// BpeModel: the merge rules of a BPE tokenizer, compiled once when the
// tokenizer is built, so that encoding a word neither rebuilds a table nor
// builds a string.
//
// Every string that can be a symbol while merging (each vocabulary token,
// each part of a merge rule and each rule's join) gets an integer symbol
// id. The pair table maps two adjacent symbols to the rule's rank and the
// symbol of their join. Symbol 0 stands for any code point whose string is
// none of those strings: it is part of no rule and of no token, so it never
// merges and never has an id. Symbols 1 .. n are the n vocabulary entries in
// the map's own dense numbering (entry_symbol, symbol_entry), so the
// vocabulary needs no index of its own and a string is hashed once per
// lookup; the strings outside it are numbered on from n + 1.
//
// A symbol keeps no bytes: a symbol alive at word position i is the join of
// the word's code points i .. next[i] - 1, so error messages take its bytes
// from the word itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/error_chain.h"
#include "module/interrupt.h"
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
  // as a word, gives its own id alone (walker/whole_tokens.h); empty means
  // unknown for every entry.
  std::vector<std::uint8_t> whole_tokens;
};

// The symbol of vocabulary entry `entry` (the map's dense index).
inline std::uint32_t entry_symbol(std::size_t entry) { return runeforge::narrow_index(entry + 1); }

// Whether `symbol` is one of the entries of a vocabulary of `vocab_size`,
// and which: symbol_entry(entry_symbol(e)) == e.
inline bool is_entry_symbol(std::uint32_t symbol, std::size_t vocab_size) {
  return symbol != kUnknownSymbol && symbol <= vocab_size;
}
inline std::size_t symbol_entry(std::uint32_t symbol) { return std::size_t{symbol} - 1; }

inline std::uint64_t pair_key(std::uint32_t left, std::uint32_t right) {
  return (std::uint64_t{left} << 32) | right;
}

// The symbol of the one-code-point string `cp`, or kUnknownSymbol.
inline std::uint32_t code_point_symbol(const BpeModel& model, char32_t cp) {
  if (cp < model.flat_code_points.size()) return model.flat_code_points[cp];
  const std::uint32_t* symbol = model.other_code_points.find(cp);
  return symbol ? *symbol : kUnknownSymbol;
}

// The finished model of a `Bpe` IR: its symbols, its pair table, in time
// linear in the vocabulary and the rules, and its whole-token marks
// (mark_whole_tokens). Any other kind gets an empty model, which no encoder
// reads. When `interrupt` stops the work, the marks are left out.
BpeModel build_bpe_model(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt = nullptr);

}  // namespace walker
