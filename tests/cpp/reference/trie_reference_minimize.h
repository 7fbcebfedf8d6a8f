// State minimisation, which exists only for testing: nodes with equal marks,
// equal links and edges on the same bytes to equal classes become one node.
// The double array lays a merged node out again under each of its parents,
// so the literal layout of the merged nodes is that of the tree, which the
// trie builder lays out directly (tests/cpp/trie-builder/flatten_test.cpp).
//
// One descending pass classifies every node by its NodeSignature in a seeded
// hash map (children have higher indices than parents, so a node's children
// are classified before it); one ascending pass then numbers the classes
// densely in the order of their lowest member. A link target may have a lower
// index than its node and so still be unclassified when the node is met; its
// canonical index then reads 0. Links are not part of the finished trie, so
// this only makes merging a little more eager among nodes that already agree
// on everything the trie keeps.
//
// A signature is kept as the bytes of a fixed-width encoding, the key of a
// StringMap: one arena holds them all, where a record per signature with its
// edge list would cost allocations and scattered probes on every node.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trie_reference_nodes.h"
#include "vocab-ir/seeded_hash.h"

namespace trie_reference {
namespace minimize_detail {

inline constexpr std::uint32_t kUnnumbered = 0xffffffffu;

inline void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

inline void append_optional(std::string& out, std::optional<std::uint32_t> value) {
  out.push_back(value ? 1 : 0);
  append_u32(out, value.value_or(0));
}

// The NodeSignature of `node`, encoded into `out`: the edge count (two
// bytes), each edge's byte and canonical child (children are kept sorted by
// byte), token id, merge rank and score bits (a presence byte and four bytes
// each; scores by bit pattern, so 0.0 and -0.0 differ and a NaN equals
// itself), then the canonical fail and output targets. Every field has a
// fixed width, so two encodings are equal exactly when the signatures are.
inline void encode_signature(const TrieNode& node, const std::vector<std::uint32_t>& canonical, std::string& out) {
  out.clear();
  out.push_back(static_cast<char>(node.children.size()));
  out.push_back(static_cast<char>(node.children.size() >> 8));
  for (const auto& [byte, child] : node.children) {
    out.push_back(static_cast<char>(byte));
    append_u32(out, canonical[child]);
  }
  append_optional(out, node.token_id);
  append_optional(out, node.merge_rank);
  append_optional(out, node.score ? std::optional(std::bit_cast<std::uint32_t>(*node.score)) : std::nullopt);
  append_u32(out, canonical[node.fail]);
  append_u32(out, canonical[node.output]);
}

inline std::vector<std::uint32_t> classify(const NodeArray& nodes) {
  std::vector<std::uint32_t> canonical(nodes.size(), 0);
  vocab_ir::StringMap<std::uint32_t> classes;
  classes.reserve(nodes.size());
  std::string signature;
  for (auto i = static_cast<std::uint32_t>(nodes.size() - 1); i >= 1; --i) {
    encode_signature(nodes[i], canonical, signature);
    canonical[i] = classes.emplace(signature, i).first->second;
  }
  canonical[0] = 0;
  return canonical;
}

inline void remap(TrieNode& node, const std::vector<std::uint32_t>& new_index) {
  for (auto& edge : node.children) edge.second = new_index[edge.second];
  node.fail = new_index[node.fail];
  node.output = new_index[node.output];
}

}  // namespace minimize_detail

// Merges indistinguishable nodes and renumbers densely; needs at least two
// nodes. The root stays node 0; with distinct token ids nothing changes.
inline void minimize_trie_states(NodeArray& nodes) {
  using namespace minimize_detail;
  const std::vector<std::uint32_t> canonical = classify(nodes);
  std::vector<std::uint32_t> new_index(nodes.size(), kUnnumbered);
  NodeArray merged;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::uint32_t r = canonical[i];
    if (new_index[r] == kUnnumbered) {
      new_index[r] = static_cast<std::uint32_t>(merged.size());
      merged.push_back(std::move(nodes[r]));  // a class is appended once; r is not read again
    }
    new_index[i] = new_index[r];
  }
  for (TrieNode& node : merged) remap(node, new_index);
  nodes = std::move(merged);
}

}  // namespace trie_reference
