// State minimisation: nodes with equal marks, equal links and edges on the
// same bytes to equal classes become one node.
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
// Every leaf ends a token. With distinct token ids no two leaves agree, so by
// induction over depth no two nodes do, and the pass would return its input
// unchanged: a check for a repeated id (one sort) skips it, since the map
// costs a hash probe with a likely cache miss per node on every vocabulary.
// Signatures keep their edge lists in one pool rather than one heap list each.
#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

#include "trie-builder/trie_nodes.h"
#include "vocab-ir/seeded_hash.h"

namespace trie_builder {
namespace {

constexpr std::uint32_t kUnnumbered = 0xffffffffu;

using Edge = std::pair<std::uint8_t, std::uint32_t>;  // child byte, canonical index
using EdgePool = std::vector<Edge>;

struct NodeSignature {
  std::uint32_t edges_begin;  // its edges: pool[edges_begin, edges_begin + edges_count), by byte
  std::uint32_t edges_count;
  std::optional<std::uint32_t> token_id;
  std::optional<std::uint32_t> merge_rank;
  std::optional<std::uint32_t> score_bits;  // bit pattern: 0.0 and -0.0 differ, a NaN equals itself
  std::uint32_t fail;
  std::uint32_t output;
};

struct NodeSignatureHash {
  const EdgePool* pool;
  vocab_ir::SeededHash seeded;

  static std::uint64_t word(std::optional<std::uint32_t> value) {
    return value ? (std::uint64_t{1} << 32) | *value : 0;
  }
  std::uint64_t mix(std::uint64_t h, std::uint64_t value) const {
    return vocab_ir::hash_u64(h ^ value, seeded.seed);
  }
  std::size_t operator()(const NodeSignature& s) const {
    std::uint64_t h = mix(0, s.edges_count);
    for (std::uint32_t e = 0; e < s.edges_count; ++e) {
      const auto& [byte, index] = (*pool)[s.edges_begin + e];
      h = mix(h, (std::uint64_t{byte} << 32) | index);
    }
    h = mix(h, word(s.token_id));
    h = mix(h, word(s.merge_rank));
    h = mix(h, word(s.score_bits));
    return mix(h, (std::uint64_t{s.fail} << 32) | s.output);
  }
};

struct NodeSignatureEqual {
  const EdgePool* pool;

  bool operator()(const NodeSignature& a, const NodeSignature& b) const {
    const auto edges = [&](const NodeSignature& s) { return pool->begin() + s.edges_begin; };
    return a.edges_count == b.edges_count &&
           std::equal(edges(a), edges(a) + a.edges_count, edges(b)) && a.token_id == b.token_id &&
           a.merge_rank == b.merge_rank && a.score_bits == b.score_bits && a.fail == b.fail &&
           a.output == b.output;
  }
};

// Appends the node's edges to the pool. Children are kept sorted by byte, so
// the edge list needs no sort.
NodeSignature signature_of(const TrieNode& node, const std::vector<std::uint32_t>& canonical, EdgePool& pool) {
  NodeSignature s{static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(node.children.size()),
                  node.token_id, node.merge_rank, std::nullopt, canonical[node.fail], canonical[node.output]};
  for (const auto& [byte, child] : node.children) pool.emplace_back(byte, canonical[child]);
  if (node.score) s.score_bits = std::bit_cast<std::uint32_t>(*node.score);
  return s;
}

std::vector<std::uint32_t> classify(const NodeArray& nodes) {
  std::vector<std::uint32_t> canonical(nodes.size(), 0);
  EdgePool pool;
  pool.reserve(nodes.size());
  std::unordered_map<NodeSignature, std::uint32_t, NodeSignatureHash, NodeSignatureEqual> classes(
      nodes.size(), NodeSignatureHash{&pool, {}}, NodeSignatureEqual{&pool});
  for (auto i = static_cast<std::uint32_t>(nodes.size() - 1); i >= 1; --i) {
    const NodeSignature s = signature_of(nodes[i], canonical, pool);
    const auto [it, fresh] = classes.try_emplace(s, i);
    if (!fresh) pool.resize(s.edges_begin);  // the new signature is discarded
    canonical[i] = it->second;
  }
  canonical[0] = 0;
  return canonical;
}

// Ids are usually dense from 0, where a bitmap finds a repeat in one pass;
// sparse ids are sorted instead.
bool some_id_repeats(const NodeArray& nodes) {
  std::vector<std::uint32_t> ids;
  for (const TrieNode& node : nodes) {
    if (node.token_id) ids.push_back(*node.token_id);
  }
  if (ids.empty()) return false;
  const std::uint32_t highest = *std::max_element(ids.begin(), ids.end());
  if (highest / 4 < ids.size()) {
    std::vector<bool> seen(std::size_t{highest} + 1, false);
    for (const std::uint32_t id : ids) {
      if (seen[id]) return true;
      seen[id] = true;
    }
    return false;
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

void remap(TrieNode& node, const std::vector<std::uint32_t>& new_index) {
  for (auto& edge : node.children) edge.second = new_index[edge.second];
  node.fail = new_index[node.fail];
  node.output = new_index[node.output];
}

}  // namespace

void minimize_trie_states(NodeArray& nodes) {
  if (!some_id_repeats(nodes)) return;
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

}  // namespace trie_builder
