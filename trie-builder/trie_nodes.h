// The pointer-style trie that construction works on before flattening: one
// TrieNode per distinct prefix of a token, with token ids, merge ranks,
// Unigram scores and Aho-Corasick failure and output links.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "module/interrupt.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

struct TrieNode {
  std::optional<std::uint32_t> token_id;    // token spelled by this node's path
  std::optional<std::uint32_t> merge_rank;  // rank of the BPE rule whose join spells it
  std::optional<float> score;               // Unigram score of this node's string
  // byte -> node index, kept sorted by byte (at most 256 entries; most nodes
  // have one or two, where a small vector beats any map)
  std::vector<std::pair<std::uint8_t, std::uint32_t>> children;
  std::uint32_t fail = 0;    // failure link
  std::uint32_t output = 0;  // nearest proper suffix that is a token (0: none, or the root's)
};

using NodeArray = std::vector<TrieNode>;

// The trie over every token of `ir.vocab`, marked with merge ranks (Bpe) or
// scores (Unigram), with links computed when the root has children. Node 0 is
// the root; every child has a higher index than its parent. Rules and score
// entries whose string is no path of the trie are skipped; later marks win.
// When `interrupt` stops the work the nodes are incomplete, to be discarded.
NodeArray build_nodes(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt = nullptr);

// Adds the path spelling `token` (creating missing nodes at the end of
// `nodes`) and sets its end node's token_id to `id`, replacing any earlier id.
void insert_token(NodeArray& nodes, std::string_view token, std::uint32_t id);

// The node reached from the root over existing edges along `bytes` (the root
// for no bytes), or nothing as soon as a byte has no edge.
std::optional<std::uint32_t> find_node(const NodeArray& nodes, std::string_view bytes);

// The child of `node` on `byte`, or nothing.
std::optional<std::uint32_t> find_child(const TrieNode& node, std::uint8_t byte);

// Sets fail and output of every node but the root, breadth-first; the root's
// links stay 0. Stops early, links unfinished, when `interrupt` says so.
void compute_links(NodeArray& nodes, runeforge::Interrupt* interrupt = nullptr);

// Merges indistinguishable nodes and renumbers densely; needs at least two
// nodes. The root stays node 0; with distinct token ids nothing changes.
// When `interrupt` stops the work, `nodes` is left unchanged.
void minimize_trie_states(NodeArray& nodes, runeforge::Interrupt* interrupt = nullptr);

}  // namespace trie_builder
