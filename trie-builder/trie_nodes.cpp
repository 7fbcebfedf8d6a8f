/*
 * Builds and searches a trie held as an array of nodes that refer to one another by index, node 0
 * being the root. Lookup and insertion both binary-search a node's children, so these must stay in
 * ascending unsigned byte order. The full build converts the marked graph, then adds merge ranks
 * for BPE, then links.
 */
#include "trie-builder/trie_nodes.h"

#include <algorithm>
#include <string>

#include "module/error_chain.h"
#include "trie-builder/node_graph.h"

namespace trie_builder {
namespace {

using Edge = std::pair<std::uint8_t, std::uint32_t>;

bool byte_below(const Edge& edge, std::uint8_t byte) { return edge.first < byte; }

// Rules that join to the same string share a node, and the last one listed sets its rank: "a" +
// "bc" and "ab" + "c" both mark "abc". A join that is no path is skipped.
void mark_merge_ranks(NodeArray& nodes, const vocab_ir::MergeRules& merges) {
  std::string joined;
  for (const vocab_ir::MergeRule& rule : merges) {
    joined.assign(rule.left).append(rule.right);
    if (const auto node = find_node(nodes, joined)) nodes[*node].merge_rank = rule.rank;
  }
}

}  // namespace

std::optional<std::uint32_t> find_child(const TrieNode& node, std::uint8_t byte) {
  const auto it = std::lower_bound(node.children.begin(), node.children.end(), byte, byte_below);
  if (it == node.children.end() || it->first != byte) return std::nullopt;
  return it->second;
}

// An empty token marks the root; inserting a token again replaces its id.
void insert_token(NodeArray& nodes, std::string_view token, std::uint32_t id) {
  std::uint32_t cur = 0;
  for (const char ch : token) {
    const auto byte = static_cast<std::uint8_t>(ch);
    auto& children = nodes[cur].children;
    const auto it = std::lower_bound(children.begin(), children.end(), byte, byte_below);
    if (it != children.end() && it->first == byte) {
      cur = it->second;
      continue;
    }
    // Taken before the append, the size is the new node's index: "ab" put into a lone root makes
    // nodes 1 and 2.
    const std::uint32_t fresh = runeforge::narrow_index(nodes.size());
    children.insert(it, Edge{byte, fresh});
    nodes.emplace_back();  // may move the nodes; `children` is not used after this
    cur = fresh;
  }
  nodes[cur].token_id = id;
}

std::optional<std::uint32_t> find_node(const NodeArray& nodes, std::string_view bytes) {
  std::uint32_t cur = 0;
  for (const char ch : bytes) {
    const auto next = find_child(nodes[cur], static_cast<std::uint8_t>(ch));
    if (!next) return std::nullopt;
    cur = *next;
  }
  return cur;
}

NodeArray build_nodes(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt) {
  NodeArray nodes = nodes_of(marked_graph(ir));
  // A stop here returns nodes without this function's ranks or links.
  if (runeforge::poll(interrupt)) return nodes;
  if (ir.kind == vocab_ir::ModelKind::Bpe) mark_merge_ranks(nodes, ir.merges);
  if (!nodes[0].children.empty()) compute_links(nodes, interrupt);
  return nodes;
}

}  // namespace trie_builder
