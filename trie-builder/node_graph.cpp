#include "trie-builder/node_graph.h"

namespace trie_builder {

NodeGraph graph_of(const NodeArray& nodes) {
  NodeGraph graph;
  graph.first_edge.reserve(nodes.size() + 1);
  graph.first_edge.push_back(0);
  graph.token_ids = OptionalArray<std::uint32_t>(nodes.size());
  graph.scores = OptionalArray<float>(nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    for (const auto& [byte, child] : nodes[n].children) {
      graph.edge_bytes.push_back(byte);
      graph.edge_targets.push_back(child);
    }
    graph.first_edge.push_back(static_cast<std::uint32_t>(graph.edge_targets.size()));
    graph.token_ids.set(n, nodes[n].token_id);
    graph.scores.set(n, nodes[n].score);
  }
  return graph;
}

NodeArray nodes_of(const NodeGraph& graph) {
  NodeArray nodes(graph.size());
  for (std::uint32_t n = 0; n < nodes.size(); ++n) {
    const std::span<const std::uint8_t> bytes = graph.bytes_of(n);
    const std::uint32_t first = graph.edges_before(n);
    nodes[n].children.reserve(bytes.size());
    for (std::uint32_t e = 0; e < bytes.size(); ++e) nodes[n].children.emplace_back(bytes[e], graph.target(first + e));
    nodes[n].token_id = graph.token_ids[n];
    nodes[n].score = graph.scores[n];
  }
  return nodes;
}

}  // namespace trie_builder
