// NodeGraph: the trie as flattening reads it. The edges of all nodes sit in
// shared arrays (a tree numbered breadth-first needs no targets), and the
// marks the finished trie keeps in two per-node arrays, so a vocabulary costs
// a handful of allocations instead of one edge vector per node.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "trie-builder/optional_array.h"
#include "trie-builder/trie_nodes.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

struct NodeGraph {
  std::vector<std::uint32_t> first_edge;    // per node, plus one: node n's edges are [first_edge[n], first_edge[n + 1])
  std::vector<std::uint8_t> edge_bytes;     // ascending within each node
  std::vector<std::uint32_t> edge_targets;  // node each edge leads to; empty: edge e leads to node e + 1
  OptionalArray<std::uint32_t> token_ids;   // per node
  OptionalArray<float> scores;              // per node

  std::size_t size() const { return first_edge.size() - 1; }
  std::span<const std::uint8_t> bytes_of(std::uint32_t node) const {
    return {edge_bytes.data() + first_edge[node], edge_bytes.data() + first_edge[node + 1]};
  }
  std::uint32_t edges_before(std::uint32_t node) const { return first_edge[node]; }
  // A tree numbered breadth-first, children in byte order, has node e + 1 at
  // the end of edge e, and keeps no targets.
  std::uint32_t target(std::uint32_t edge) const {
    return edge_targets.empty() ? edge + 1 : edge_targets[edge];
  }
};

// The tree of every token of `ir.vocab` (node 0 the root), each end node
// carrying its token's id and, for Unigram, its score (a later entry of
// `ir.scores` wins; one whose string is no path is skipped): the nodes
// insert_token makes in any order of insertion, but numbered breadth-first,
// children in ascending byte order. All the finished trie keeps of a vocabulary.
NodeGraph marked_graph(const vocab_ir::VocabIr& ir);

// The same nodes, edges, token ids and scores in the other form (merge ranks
// and links are not part of a NodeGraph: nodes_of leaves them unset).
NodeGraph graph_of(const NodeArray& nodes);
NodeArray nodes_of(const NodeGraph& graph);

}  // namespace trie_builder
