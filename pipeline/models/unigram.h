// The pipeline's Unigram model, as the reference tokenizer runs it.
//
// The best segmentation by total score (64-bit sums of the scores as the
// reference reads them, oracle_number.h) over a lattice whose nodes start at
// character boundaries: from each one, every entry the text continues with,
// shortest first, and, when no entry covers just the next character, the
// unknown token for that character at the lowest score less 10. A node
// takes a candidate when it has none yet or the candidate is strictly
// better, so the first of equal paths stays. Along the best path, adjacent
// unknown nodes (any node whose id is the unknown id) are fused into one
// string, which is then looked up as a token; failing that, its bytes'
// `<0xNN>` tokens with byte_fallback (when every one exists), else the
// unknown token.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "trie-builder/double_array_trie.h"
#include "vocab-ir/vocab_ir.h"

namespace models {

struct Unigram {
  vocab_ir::VocabIr ir;  // token -> id; a repeated token keeps its later position
  trie_builder::DoubleArrayTrie trie;
  std::vector<double> scores;       // by id (position in the list)
  std::string token_bytes;          // the list's tokens back to back
  std::vector<std::uint32_t> token_ends;  // where token i ends in token_bytes
  std::optional<std::uint32_t> unk_id;
  double unk_score = 0;
  bool byte_fallback = false;
  std::array<std::uint32_t, 256> byte_ids{};  // byte_fallback: id of <0xNN>, all ones where absent
};

struct LatticeNode {
  double score;          // best total of a path ending here
  std::uint32_t start;   // where the last node of that path starts; all ones while unreached
  std::uint32_t id;
};

struct UnigramScratch {
  std::vector<LatticeNode> nodes;      // per byte offset
  std::vector<std::uint32_t> path;     // ends of the best path's nodes, last first
};

runeforge::Result<Unigram> decode_unigram(const definition::JsonDocument& document, const definition::JsonValue& model);

// Appends the ids of `piece`. Fails only when an unknown character meets a
// model without unk_id.
runeforge::Status unigram_encode(const Unigram& model, std::string_view piece, UnigramScratch& scratch,
                                 std::vector<std::uint32_t>& ids);

std::optional<std::uint32_t> unigram_token_to_id(const Unigram& model, std::string_view token);
std::optional<std::string_view> unigram_id_to_token(const Unigram& model, std::uint32_t id);

}  // namespace models
