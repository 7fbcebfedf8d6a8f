// Aho-Corasick links. Breadth-first, so every link reads only links of
// shallower nodes, which are already set; the root's links stay 0.
#include <vector>

#include "trie-builder/trie_nodes.h"

namespace trie_builder {
namespace {

// Longest proper suffix of (string of u) + c that is a path: follow fail
// links from u's failure target until one has an edge on c.
std::uint32_t failure_target(const NodeArray& nodes, std::uint32_t u, std::uint8_t c) {
  std::uint32_t f = nodes[u].fail;
  for (;;) {
    if (const auto next = find_child(nodes[f], c)) return *next;
    if (f == 0) return 0;
    f = nodes[f].fail;
  }
}

}  // namespace

// A node's links, with the walk along failure links they take, are charged as
// kNodeUnits trie steps.
constexpr std::size_t kNodeUnits = 8;

void compute_links(NodeArray& nodes, runeforge::Interrupt* interrupt) {
  std::vector<std::uint32_t> queue;
  queue.reserve(nodes.size());
  for (const auto& [byte, child] : nodes[0].children) {
    nodes[child].fail = 0;
    nodes[child].output = 0;
    queue.push_back(child);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    if (runeforge::charge(interrupt, kNodeUnits)) return;
    for (const auto& [byte, v] : nodes[u].children) {
      const std::uint32_t t = failure_target(nodes, u, byte);
      nodes[v].fail = t;
      nodes[v].output = nodes[t].token_id ? t : nodes[t].output;
      queue.push_back(v);
    }
  }
}

}  // namespace trie_builder
