// The literal trie construction, which exists only for testing: one TrieNode
// per distinct prefix of a token, made by inserting the tokens one by one,
// marked with token ids, BPE merge ranks and Unigram scores, with
// Aho-Corasick failure and output links. The trie builder's NodeGraph
// (trie-builder/node_graph.h) must hold the same paths, ids and scores, and
// the literal layout of these nodes, merged or not, is the builder's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocab-ir/vocab_ir.h"

namespace trie_reference {

struct TrieNode {
  std::optional<std::uint32_t> token_id;    // token spelled by this node's path
  std::optional<std::uint32_t> merge_rank;  // rank of the BPE rule whose join spells it
  std::optional<float> score;               // Unigram score of this node's string
  std::vector<std::pair<std::uint8_t, std::uint32_t>> children;  // byte -> node index, sorted by byte
  std::uint32_t fail = 0;    // failure link
  std::uint32_t output = 0;  // nearest proper suffix that is a token (0: none, or the root's)
};

using NodeArray = std::vector<TrieNode>;

inline bool byte_below(const std::pair<std::uint8_t, std::uint32_t>& edge, std::uint8_t byte) {
  return edge.first < byte;
}

// The child of `node` on `byte`, or nothing.
inline std::optional<std::uint32_t> find_child(const TrieNode& node, std::uint8_t byte) {
  const auto it = std::lower_bound(node.children.begin(), node.children.end(), byte, byte_below);
  if (it == node.children.end() || it->first != byte) return std::nullopt;
  return it->second;
}

// Adds the path spelling `token` (creating missing nodes at the end of
// `nodes`) and sets its end node's token_id to `id`, replacing any earlier id.
inline void insert_token(NodeArray& nodes, std::string_view token, std::uint32_t id) {
  std::uint32_t cur = 0;
  for (const char ch : token) {
    const auto byte = static_cast<std::uint8_t>(ch);
    auto& children = nodes[cur].children;
    const auto it = std::lower_bound(children.begin(), children.end(), byte, byte_below);
    if (it != children.end() && it->first == byte) {
      cur = it->second;
      continue;
    }
    const auto fresh = static_cast<std::uint32_t>(nodes.size());
    children.insert(it, {byte, fresh});
    nodes.emplace_back();  // may move the nodes; `children` is not used after this
    cur = fresh;
  }
  nodes[cur].token_id = id;
}

// The node reached from the root over existing edges along `bytes` (the root
// for no bytes), or nothing as soon as a byte has no edge.
inline std::optional<std::uint32_t> find_node(const NodeArray& nodes, std::string_view bytes) {
  std::uint32_t cur = 0;
  for (const char ch : bytes) {
    const auto next = find_child(nodes[cur], static_cast<std::uint8_t>(ch));
    if (!next) return std::nullopt;
    cur = *next;
  }
  return cur;
}

// Longest proper suffix of (string of u) + c that is a path: follow fail
// links from u's failure target until one has an edge on c.
inline std::uint32_t failure_target(const NodeArray& nodes, std::uint32_t u, std::uint8_t c) {
  std::uint32_t f = nodes[u].fail;
  for (;;) {
    if (const auto next = find_child(nodes[f], c)) return *next;
    if (f == 0) return 0;
    f = nodes[f].fail;
  }
}

// Sets fail and output of every node but the root, breadth-first, so every
// link reads only links of shallower nodes, which are already set; the
// root's links stay 0.
inline void compute_links(NodeArray& nodes) {
  std::vector<std::uint32_t> queue;
  for (const auto& [byte, child] : nodes[0].children) {
    nodes[child].fail = 0;
    nodes[child].output = 0;
    queue.push_back(child);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    for (const auto& [byte, v] : nodes[u].children) {
      const std::uint32_t t = failure_target(nodes, u, byte);
      nodes[v].fail = t;
      nodes[v].output = nodes[t].token_id ? t : nodes[t].output;
      queue.push_back(v);
    }
  }
}

// The trie over every token of `ir.vocab`, inserted in the map's order,
// marked with merge ranks (Bpe) or scores (Unigram), with links computed when
// the root has children. Node 0 is the root; every child has a higher index
// than its parent. Rules and score entries whose string is no path of the
// trie are skipped; later marks win.
inline NodeArray build_nodes(const vocab_ir::VocabIr& ir) {
  NodeArray nodes(1);
  for (const auto& [token, id] : ir.vocab) insert_token(nodes, token, id);
  if (ir.kind == vocab_ir::ModelKind::Bpe) {
    for (const vocab_ir::MergeRule& rule : ir.merges) {
      if (const auto node = find_node(nodes, std::string(rule.left).append(rule.right))) nodes[*node].merge_rank = rule.rank;
    }
  }
  if (ir.kind == vocab_ir::ModelKind::Unigram) {
    for (const auto& [token, score] : ir.scores) {
      if (const auto node = find_node(nodes, token)) nodes[*node].score = score;
    }
  }
  if (!nodes[0].children.empty()) compute_links(nodes);
  return nodes;
}

}  // namespace trie_reference
