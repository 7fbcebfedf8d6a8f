// Building the trie from the tokens in byte order.
//
// In byte order each token adds the nodes past its longest common prefix with
// the token before it, so one pass over the sorted tokens makes every node,
// depth-first, with its parent, depth and edge byte. Among the nodes of one
// depth, depth-first order is the byte order of their paths, and so is
// breadth-first order (a level is ordered by parent, then by byte: by
// induction, by path). A stable counting sort by depth therefore numbers the
// nodes breadth-first, children in ascending byte order; the children of a
// node are then consecutive, and node c's edge is edge c - 1. Links and
// flattening walk the trie breadth-first and so read the arrays front to
// back. The work is linear in the tokens' bytes besides the sort, where
// building by insertion does a child search per byte and numbers the nodes
// in the map's random order, which later passes pay for in cache misses.
#include "trie-builder/node_graph.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/error_chain.h"

namespace trie_builder {
namespace {

struct SortedToken {
  std::string_view token;
  std::uint32_t entry;  // the token's number in the vocabulary map
};

// A token's first eight bytes, big-endian and zero-padded, so that keys
// compare as the tokens do except where two tokens agree on all eight.
struct KeyedToken {
  std::uint64_t key;
  std::uint32_t entry;
};

std::uint64_t key_of(std::string_view token) {
  std::uint64_t key = 0;
  std::memcpy(&key, token.data(), std::min<std::size_t>(token.size(), 8));
  return __builtin_bswap64(key);  // x86-64 is little-endian
}

// Least-significant-byte-first radix sort: eight stable passes, each skipped
// when all keys share that byte (the padding of short tokens, for one). It
// does a tenth of the work of a comparison sort on a vocabulary of 50,000
// tokens, whose comparisons mostly go either way at random.
void sort_by_key(std::vector<KeyedToken>& keyed) {
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const KeyedToken& entry : keyed) {
    for (int digit = 0; digit < 8; ++digit) ++counts[digit][(entry.key >> (8 * digit)) & 0xff];
  }
  std::vector<KeyedToken> moved(keyed.size());
  for (int digit = 0; digit < 8; ++digit) {
    std::array<std::uint32_t, 256>& count = counts[digit];
    if (std::find(count.begin(), count.end(), keyed.size()) != count.end()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (const KeyedToken& entry : keyed) moved[count[(entry.key >> (8 * digit)) & 0xff]++] = entry;
    keyed.swap(moved);
  }
}

// The map's entries are read by number, which walks its key arena front to
// back rather than the table in hash order.
std::vector<SortedToken> in_byte_order(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  std::vector<KeyedToken> keyed;
  keyed.reserve(vocab.size());
  for (std::uint32_t entry = 0; entry < vocab.size(); ++entry) keyed.push_back({key_of(vocab.key_at(entry)), entry});
  sort_by_key(keyed);
  const auto by_token = [&](const KeyedToken& a, const KeyedToken& b) {
    return vocab.key_at(a.entry) < vocab.key_at(b.entry);
  };
  for (auto run = keyed.begin(); run != keyed.end();) {
    const auto run_end = std::find_if(run, keyed.end(), [&](const KeyedToken& e) { return e.key != run->key; });
    if (run_end - run > 1) std::sort(run, run_end, by_token);
    run = run_end;
  }
  std::vector<SortedToken> sorted;
  sorted.reserve(keyed.size());
  for (const KeyedToken& entry : keyed) sorted.push_back({vocab.key_at(entry.entry), entry.entry});
  return sorted;
}

// The scores of `ir`, by the vocabulary entry of their token: a later entry
// for a token replaces an earlier one. The IR's builder gives a score only to
// tokens of the vocabulary; a score for any other string is kept aside and
// marks the node of its path, if there is one, once the nodes exist.
struct EntryScores {
  OptionalArray<float> by_entry;
  std::vector<std::pair<std::string_view, float>> by_path;
};

EntryScores scores_by_entry(const vocab_ir::VocabIr& ir) {
  EntryScores scores{OptionalArray<float>(ir.vocab.size()), {}};
  if (ir.kind != vocab_ir::ModelKind::Unigram) return scores;
  for (std::size_t k = 0; k < ir.scores.size(); ++k) {
    const auto& [token, score] = ir.scores[k];
    // Files list the scores in the vocabulary's order, so the k-th score is
    // usually the k-th entry's: a comparison instead of a hash lookup.
    const bool in_order = k < ir.vocab.size() && ir.vocab.key_at(k) == token;
    const std::size_t entry = in_order ? k : ir.vocab.index_of(token);
    if (entry == vocab_ir::StringMap<std::uint32_t>::kNoIndex) {
      scores.by_path.emplace_back(token, score);
    } else {
      scores.by_entry.set(entry, score);
    }
  }
  return scores;
}

std::optional<std::uint32_t> find_node(const NodeGraph& graph, std::string_view bytes) {
  std::uint32_t cur = 0;
  for (const char ch : bytes) {
    const std::span<const std::uint8_t> edges = graph.bytes_of(cur);
    const auto it = std::lower_bound(edges.begin(), edges.end(), static_cast<std::uint8_t>(ch));
    if (it == edges.end() || *it != static_cast<std::uint8_t>(ch)) return std::nullopt;
    cur = graph.targets_of(cur)[it - edges.begin()];
  }
  return cur;
}

// The nodes in depth-first order; node 0 is the root.
struct DepthFirstNodes {
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> depth;
  std::vector<std::uint8_t> byte;       // of the edge from the parent
  std::vector<std::uint32_t> end_node;  // per sorted token, the node its path ends at
};

DepthFirstNodes depth_first_nodes(const std::vector<SortedToken>& tokens) {
  // A node per byte at most: reserved whole, the arrays are never copied
  // while they grow, and only the part used is ever touched.
  std::size_t bytes = 1;
  for (const SortedToken& entry : tokens) bytes += entry.token.size();
  DepthFirstNodes nodes;
  nodes.parent.reserve(bytes);
  nodes.depth.reserve(bytes);
  nodes.byte.reserve(bytes);
  nodes.parent.push_back(0);
  nodes.depth.push_back(0);
  nodes.byte.push_back(0);
  nodes.end_node.reserve(tokens.size());
  std::vector<std::uint32_t> path{0};  // the nodes of the previous token's path, by depth
  std::string_view previous;
  for (const SortedToken& entry : tokens) {
    const std::string_view token = entry.token;
    const std::size_t common =
        std::mismatch(previous.begin(), previous.end(), token.begin(), token.end()).second - token.begin();
    path.resize(common + 1);
    for (std::size_t d = common; d < token.size(); ++d) {
      const std::uint32_t node = runeforge::narrow_index(nodes.parent.size());
      nodes.parent.push_back(path[d]);
      nodes.depth.push_back(runeforge::narrow_index(d + 1));
      nodes.byte.push_back(static_cast<std::uint8_t>(token[d]));
      path.push_back(node);
    }
    nodes.end_node.push_back(path[token.size()]);
    previous = token;
  }
  return nodes;
}

// Breadth-first number of each depth-first node: a stable counting sort by depth.
std::vector<std::uint32_t> breadth_first_numbers(const std::vector<std::uint32_t>& depth) {
  std::vector<std::uint32_t> start(*std::max_element(depth.begin(), depth.end()) + std::size_t{2}, 0);
  for (const std::uint32_t d : depth) ++start[d + 1];
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<std::uint32_t> number(depth.size());
  for (std::size_t node = 0; node < depth.size(); ++node) number[node] = start[depth[node]]++;
  return number;
}

}  // namespace

NodeGraph marked_graph(const vocab_ir::VocabIr& ir) {
  const std::vector<SortedToken> sorted = in_byte_order(ir.vocab);
  const DepthFirstNodes nodes = depth_first_nodes(sorted);
  const std::vector<std::uint32_t> number = breadth_first_numbers(nodes.depth);
  const std::size_t count = number.size();
  NodeGraph graph;
  graph.first_edge.assign(count + 1, 0);
  graph.edge_bytes.resize(count - 1);
  graph.edge_targets.resize(count - 1);
  for (std::size_t node = 1; node < count; ++node) {
    const std::uint32_t child = number[node];
    graph.edge_bytes[child - 1] = nodes.byte[node];
    graph.edge_targets[child - 1] = child;
    ++graph.first_edge[number[nodes.parent[node]] + 1];
  }
  for (std::size_t n = 1; n <= count; ++n) graph.first_edge[n] += graph.first_edge[n - 1];

  const EntryScores scores = scores_by_entry(ir);
  graph.token_ids = OptionalArray<std::uint32_t>(count);
  graph.scores = OptionalArray<float>(count);
  for (std::size_t t = 0; t < sorted.size(); ++t) {
    const std::uint32_t node = number[nodes.end_node[t]];
    graph.token_ids.set(node, ir.vocab.value_at(sorted[t].entry));
    graph.scores.set(node, scores.by_entry[sorted[t].entry]);
  }
  for (const auto& [path, score] : scores.by_path) {
    if (const auto node = find_node(graph, path)) graph.scores.set(*node, score);
  }
  return graph;
}

}  // namespace trie_builder
