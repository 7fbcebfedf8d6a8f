// NodeGraph: the trie of a vocabulary as flattening reads it, the one node
// form of construction.
//
// Nodes are numbered breadth-first, children in ascending byte order, so
// node e + 1 is the end of edge e and the edges of all nodes sit in shared
// arrays without targets; the marks the finished trie keeps sit in two
// per-node arrays. A vocabulary costs a handful of allocations instead of
// one edge vector per node.
//
// Tokens that share an id make indistinguishable subtrees, which a node
// automaton would merge; the double array gives every path a state of its
// own all the same, so merging would change no slot of the layout. The
// trie is therefore built as a tree and laid out directly; the literal
// construction with merge ranks, links and state merging lives beside the
// tests (tests/cpp/reference/trie_reference_nodes.h and
// trie_reference_minimize.h), and tests/cpp/trie-builder/flatten_test.cpp
// shows that its layout, merged or not, is this one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "trie-builder/optional_array.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

struct NodeGraph {
  std::vector<std::uint32_t> first_edge;   // per node, plus one: node n's edges are [first_edge[n], first_edge[n + 1])
  std::vector<std::uint8_t> edge_bytes;    // ascending within each node
  OptionalArray<std::uint32_t> token_ids;  // per node
  OptionalArray<float> scores;             // per node

  std::size_t size() const { return first_edge.size() - 1; }
  std::span<const std::uint8_t> bytes_of(std::uint32_t node) const {
    return {edge_bytes.data() + first_edge[node], edge_bytes.data() + first_edge[node + 1]};
  }
  std::uint32_t edges_before(std::uint32_t node) const { return first_edge[node]; }
  // The node edge `edge` leads to (breadth-first numbering).
  static std::uint32_t child(std::uint32_t edge) { return edge + 1; }
};

// The tree of every token of `ir.vocab` (node 0 the root, the empty token
// marking it), each end node carrying its token's id and, for Unigram, its
// score: a later entry of `ir.scores` wins, and one whose string is a path
// but no token marks that path's node; one whose string is no path is
// skipped. All the finished trie keeps of a vocabulary.
NodeGraph marked_graph(const vocab_ir::VocabIr& ir);

// The tree of the tokens of `tokens` with their ids, without scores.
NodeGraph marked_graph(const vocab_ir::StringMap<std::uint32_t>& tokens);

}  // namespace trie_builder
