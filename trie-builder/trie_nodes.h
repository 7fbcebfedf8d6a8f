// The pointer-style trie that construction works on before flattening: one
// TrieNode per distinct prefix of a token, with token ids, merge ranks,
// Unigram scores and Aho-Corasick failure and output links.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

struct TrieNode {
  std::optional<std::uint32_t> token_id;    // token spelled by this node's path
  std::optional<std::uint32_t> merge_rank;  // rank of the BPE rule whose join spells it
  std::optional<float> score;               // Unigram score of this node's string
  std::vector<std::pair<std::uint8_t, std::uint32_t>> children;  // byte -> node index
  std::uint32_t fail = 0;    // failure link
  std::uint32_t output = 0;  // nearest proper suffix that is a token (0: none, or the root's)
};

using NodeArray = std::vector<TrieNode>;

// Node 0 is the root; every child has a higher index than its parent.
NodeArray build_nodes(const vocab_ir::VocabIr& ir);
void insert_token(NodeArray& nodes, std::string_view token, std::uint32_t id);
std::optional<std::uint32_t> find_node(const NodeArray& nodes, std::string_view bytes);
void compute_links(NodeArray& nodes);

// Merges indistinguishable nodes and renumbers densely; needs at least two nodes.
void minimize_trie_states(NodeArray& nodes);

}  // namespace trie_builder
