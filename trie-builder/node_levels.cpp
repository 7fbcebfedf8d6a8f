// Building the trie a level at a time from the tokens in byte order.
//
// In byte order, the tokens below a node form one run, and a node's children
// are the sub-runs that agree on the next byte, met in ascending byte order.
// Expanding the runs of one depth after another appends the nodes
// breadth-first, with no lookup per byte. Links and flattening walk the trie
// breadth-first too, and so read the node array front to back; inserting the
// tokens one by one in the map's order instead numbers the nodes at random,
// and on a vocabulary of 250,000 tokens those two passes then spend most of
// their time waiting for memory. The tokens' bytes are first copied into one
// buffer in byte order, so each level reads them front to back as well.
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

struct SortedVocab {
  std::string bytes;                // every token, in byte order, back to back
  std::vector<SortedToken> tokens;  // views into `bytes`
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
SortedVocab in_byte_order(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  std::vector<KeyedToken> keyed;
  keyed.reserve(vocab.size());
  std::size_t total = 0;
  for (std::uint32_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    keyed.push_back({key_of(token), entry});
    total += token.size();
  }
  sort_by_key(keyed);
  const auto by_token = [&](const KeyedToken& a, const KeyedToken& b) {
    return vocab.key_at(a.entry) < vocab.key_at(b.entry);
  };
  for (auto run = keyed.begin(); run != keyed.end();) {
    const auto run_end = std::find_if(run, keyed.end(), [&](const KeyedToken& e) { return e.key != run->key; });
    if (run_end - run > 1) std::sort(run, run_end, by_token);
    run = run_end;
  }
  SortedVocab sorted;
  sorted.tokens.reserve(keyed.size());
  sorted.bytes.resize(total);
  char* out = sorted.bytes.data();
  for (const KeyedToken& entry : keyed) {
    const std::string_view token = vocab.key_at(entry.entry);
    std::memcpy(out, token.data(), token.size());
    sorted.tokens.push_back({std::string_view(out, token.size()), entry.entry});
    out += token.size();
  }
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
  for (const auto& [token, score] : ir.scores) {
    const std::size_t entry = ir.vocab.index_of(token);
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

// Each token adds the nodes past its common prefix with the one before it.
std::size_t node_count(const std::vector<SortedToken>& tokens) {
  std::size_t count = 1;
  std::string_view previous;
  for (const SortedToken& entry : tokens) {
    const auto common = std::mismatch(previous.begin(), previous.end(), entry.token.begin(), entry.token.end());
    count += entry.token.end() - common.second;
    previous = entry.token;
  }
  return count;
}

// A node not yet expanded: the run [begin, end) of sorted tokens that share
// its path, all at least as long as its depth.
struct Run {
  std::uint32_t node;
  std::uint32_t begin;
  std::uint32_t end;
};

// What an end node gets from its token's entry.
struct Marks {
  const vocab_ir::StringMap<std::uint32_t>& vocab;  // the id
  const OptionalArray<float>& scores;               // the Unigram score, if any
};

// The run's own token (exactly `depth` bytes long) sorts first; the others
// split into sub-runs by their byte at `depth`. Runs are expanded in node
// order, so each node's edges are appended after those of the node before it,
// and each edge makes the next node.
void expand(NodeGraph& graph, const Marks& marks, const std::vector<SortedToken>& tokens, const Run& run,
            std::size_t depth, std::vector<Run>& next) {
  std::uint32_t i = run.begin;
  if (i < run.end && tokens[i].token.size() == depth) {
    const std::uint32_t entry = tokens[i++].entry;
    graph.token_ids.set(run.node, marks.vocab.value_at(entry));
    graph.scores.set(run.node, marks.scores[entry]);
  }
  while (i < run.end) {
    const char byte = tokens[i].token[depth];
    std::uint32_t j = i + 1;
    while (j < run.end && tokens[j].token[depth] == byte) ++j;
    const std::uint32_t child = runeforge::narrow_index(graph.edge_targets.size() + 1);
    graph.edge_bytes.push_back(static_cast<std::uint8_t>(byte));
    graph.edge_targets.push_back(child);
    next.push_back({child, i, j});
    i = j;
  }
  graph.first_edge.push_back(static_cast<std::uint32_t>(graph.edge_targets.size()));
}

}  // namespace

NodeGraph marked_graph(const vocab_ir::VocabIr& ir) {
  const EntryScores scores = scores_by_entry(ir);
  const Marks marks{ir.vocab, scores.by_entry};
  const SortedVocab sorted = in_byte_order(ir.vocab);
  const std::size_t count = node_count(sorted.tokens);
  NodeGraph graph;
  graph.first_edge.reserve(count + 1);
  graph.first_edge.push_back(0);
  graph.edge_bytes.reserve(count - 1);
  graph.edge_targets.reserve(count - 1);
  graph.token_ids = OptionalArray<std::uint32_t>(count);
  graph.scores = OptionalArray<float>(count);
  std::vector<Run> level{{0, 0, static_cast<std::uint32_t>(sorted.tokens.size())}};
  std::vector<Run> next;
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (const Run& run : level) expand(graph, marks, sorted.tokens, run, depth, next);
    level.swap(next);
  }
  for (const auto& [path, score] : scores.by_path) {
    if (const auto node = find_node(graph, path)) graph.scores.set(*node, score);
  }
  return graph;
}

}  // namespace trie_builder
