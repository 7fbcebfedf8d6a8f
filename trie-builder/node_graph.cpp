// Building the trie from the tokens in byte order.
//
// In byte order each token adds the nodes past its longest common prefix with
// the token before it, at the depths just past that prefix up to its length.
// Among the nodes of one depth, the order in which the tokens make them is
// the byte order of their paths, and so is breadth-first order (a level is
// ordered by parent, then by byte: by induction, by path). So one pass over
// the sorted tokens counts the nodes of each depth, which gives each level's
// first number, and a second pass numbers every node breadth-first as it is
// made, children in ascending byte order, writing its edge straight into the
// shared arrays: the children of a node are consecutive, and node c's edge is
// edge c - 1, so the graph needs no array of targets. Flattening walks the
// trie breadth-first and so reads the arrays front to back. The work is
// linear in the tokens' bytes besides the sort, where building by insertion
// does a child search per byte and numbers the nodes in the map's random
// order, which later passes pay for in cache misses; keeping parent, depth
// and byte per node in depth-first order and sorting them by depth would
// touch three more arrays of the node count.
#include "trie-builder/node_graph.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/error_chain.h"

namespace trie_builder {
namespace {

using Vocab = vocab_ir::StringMap<std::uint32_t>;

// A token's first eight bytes, big-endian and zero-padded, so that keys
// compare as the tokens do except where two tokens agree on all eight.
struct KeyedToken {
  std::uint64_t key;
  std::uint32_t entry;  // the token's number in the vocabulary map
  std::uint32_t size;   // the token's length, in what would be padding
};

// The map keeps its keys back to back in one arena, so eight bytes from the
// start of any key but the last few can be loaded at once and cut to its
// length; a copy of the right length, a call per key, is left to the keys
// that end the arena.
std::uint64_t key_of(std::string_view token, const char* arena_end) {
  std::uint64_t key = 0;
  if (arena_end - token.data() >= 8) {
    std::memcpy(&key, token.data(), 8);
    key = __builtin_bswap64(key);  // x86-64 is little-endian
    return token.size() >= 8 ? key : key & ~(~std::uint64_t{0} >> (8 * token.size()));
  }
  std::memcpy(&key, token.data(), token.size());
  return __builtin_bswap64(key);
}

// Least-significant-digit-first radix sort on 13-bit digits: five stable
// passes, each skipped when all keys share that digit (the padding of short
// tokens, for one). It does a small part of the work of a comparison sort,
// whose comparisons of tokens mostly go either way at random. Thirteen bits
// give few passes while a digit's counts (32 KiB) stay in the L1 cache;
// bytes, 11 or 16 bits, and bucketing by the first byte were slower (the
// history of this file has the figures). `moved` is scratch of the
// same size, left uninitialised (every pass writes all of it); the result may
// end in either buffer, so the two are swapped rather than copied back.
void sort_by_key(std::unique_ptr<KeyedToken[]>& keyed, std::unique_ptr<KeyedToken[]>& moved, std::size_t size) {
  constexpr int kBits = 13;
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
  std::vector<std::uint32_t> counts(std::size_t{kDigits} << kBits, 0);
  for (const KeyedToken& entry : std::span(keyed.get(), size)) {
    for (int digit = 0; digit < kDigits; ++digit) ++counts[(digit << kBits) + (entry.key >> (kBits * digit) & kMask)];
  }
  for (int digit = 0; digit < kDigits; ++digit) {
    const std::span<std::uint32_t> count(counts.data() + (digit << kBits), kMask + 1);
    if (std::find(count.begin(), count.end(), size) != count.end()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (std::size_t i = 0; i < size; ++i) moved[count[keyed[i].key >> (kBits * digit) & kMask]++] = keyed[i];
    keyed.swap(moved);
  }
}

// Tokens that agree on their first eight bytes (zero-padded), in byte order:
// by the next eight, loaded as a key too, then by the rest. Where those agree
// as well and one token has at most sixteen bytes, it is a prefix of the
// other and comes first.
void sort_run(const Vocab& vocab, const char* arena_end, std::span<KeyedToken> run,
              std::vector<std::pair<std::uint64_t, KeyedToken>>& scratch) {
  scratch.clear();
  for (const KeyedToken& entry : run) {
    const std::string_view token = vocab.key_at(entry.entry);
    scratch.emplace_back(token.size() > 8 ? key_of(token.substr(8), arena_end) : 0, entry);
  }
  std::sort(scratch.begin(), scratch.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (std::min(a.second.size, b.second.size) <= 16) return a.second.size < b.second.size;
    return vocab.key_at(a.second.entry).substr(16) < vocab.key_at(b.second.entry).substr(16);
  });
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = scratch[i].second;
}

// The vocabulary's entries in byte order, vocab.size() of them. The map's
// entries are read by number, which walks its key arena front to back rather
// than the table in hash order.
std::unique_ptr<KeyedToken[]> in_byte_order(const Vocab& vocab) {
  if (vocab.empty()) return nullptr;
  const std::string_view last = vocab.key_at(vocab.size() - 1);
  const char* const arena_end = last.data() + last.size();
  auto keyed = std::make_unique_for_overwrite<KeyedToken[]>(vocab.size());
  for (std::uint32_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    keyed[entry] = {key_of(token, arena_end), entry, static_cast<std::uint32_t>(token.size())};
  }
  auto moved = std::make_unique_for_overwrite<KeyedToken[]>(vocab.size());
  sort_by_key(keyed, moved, vocab.size());
  const std::span<KeyedToken> sorted(keyed.get(), vocab.size());
  std::vector<std::pair<std::uint64_t, KeyedToken>> scratch;
  for (auto run = sorted.begin(); run != sorted.end();) {
    const auto run_end = std::find_if(run, sorted.end(), [&](const KeyedToken& e) { return e.key != run->key; });
    if (run_end - run > 1) sort_run(vocab, arena_end, {run, run_end}, scratch);
    run = run_end;
  }
  return keyed;
}

// The length of the common prefix of two tokens, from their keys unless
// they agree on eight bytes.
std::size_t common_prefix(const Vocab& vocab, const KeyedToken& a, const KeyedToken& b) {
  const std::size_t shorter = std::min(a.size, b.size);
  if (a.key != b.key) return std::min<std::size_t>(std::countl_zero(a.key ^ b.key) / 8, shorter);
  if (shorter <= 8) return shorter;
  const std::string_view x = vocab.key_at(a.entry).substr(8, shorter - 8);
  const std::string_view y = vocab.key_at(b.entry).substr(8, shorter - 8);
  return 8 + static_cast<std::size_t>(std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin());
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
    const auto [token, score] = ir.scores[k];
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
    cur = graph.child(graph.edges_before(cur) + static_cast<std::uint32_t>(it - edges.begin()));
  }
  return cur;
}

// Each sorted token's common prefix with the token before it (0 for the
// first), where the nodes it makes begin; both passes over the tokens need it.
std::vector<std::uint32_t> common_prefixes(const Vocab& vocab, std::span<const KeyedToken> sorted) {
  std::vector<std::uint32_t> common(sorted.size());
  for (std::size_t t = 1; t < sorted.size(); ++t) {
    common[t] = static_cast<std::uint32_t>(common_prefix(vocab, sorted[t - 1], sorted[t]));
  }
  return common;
}

// The first breadth-first number of each depth's nodes (the root, depth 0,
// is node 0), and one entry past the deepest level, the node count: the
// nodes a token makes sit at the depths past its common prefix with the token
// before it, up to its length.
std::vector<std::uint32_t> level_starts(std::span<const KeyedToken> sorted, const std::vector<std::uint32_t>& common) {
  std::vector<std::uint32_t> start(2, 0);  // first a difference array: depth d's count less depth d - 1's
  for (std::size_t t = 0; t < sorted.size(); ++t) {
    const std::size_t size = sorted[t].size;
    if (size == common[t]) continue;  // the empty token
    if (start.size() < size + 2) start.resize(size + 2, 0);
    ++start[common[t] + 1];
    --start[size + 1];  // unsigned: the running sum below wraps back
  }
  std::uint32_t level = 0;
  std::uint64_t first = 1;
  for (std::size_t d = 1; d < start.size(); ++d) {
    level += start[d];
    start[d] = runeforge::narrow_index(first);
    first += level;
  }
  return start;
}

// The tree of `vocab`'s tokens, marked with their ids and `scores`.
NodeGraph graph_of(const Vocab& vocab, const EntryScores& scores) {
  const std::unique_ptr<KeyedToken[]> keyed = in_byte_order(vocab);
  const std::span<const KeyedToken> sorted(keyed.get(), vocab.size());
  const std::vector<std::uint32_t> common = common_prefixes(vocab, sorted);
  std::vector<std::uint32_t> next = level_starts(sorted, common);
  const std::size_t count = next.back();
  NodeGraph graph;
  graph.first_edge.assign(count + 1, 0);
  graph.edge_bytes.resize(count - 1);
  graph.token_ids = OptionalArray<std::uint32_t>(count);
  graph.token_ids.reserve(count);
  graph.scores = OptionalArray<float>(count);
  if (scores.by_entry.stored() != 0) graph.scores.reserve(count);
  std::vector<std::uint32_t> path(next.size() - 1, 0);  // the current token's nodes, by depth
  for (std::size_t t = 0; t < sorted.size(); ++t) {
    const KeyedToken& token = sorted[t];
    // The key holds the first eight bytes; only a longer token is read from
    // the map, whose keys lie in file order, not in this one.
    const char* const bytes = token.size > 8 ? vocab.key_at(token.entry).data() : nullptr;
    for (std::size_t d = common[t]; d < token.size; ++d) {
      const std::uint32_t node = next[d + 1]++;
      graph.edge_bytes[node - 1] =
          d < 8 ? static_cast<std::uint8_t>(token.key >> (56 - 8 * d)) : static_cast<std::uint8_t>(bytes[d]);
      ++graph.first_edge[path[d] + 1];
      path[d + 1] = node;
    }
    graph.token_ids.set(path[token.size], vocab.value_at(token.entry));
    graph.scores.set(path[token.size], scores.by_entry[token.entry]);
  }
  for (std::size_t n = 1; n <= count; ++n) graph.first_edge[n] += graph.first_edge[n - 1];
  for (const auto& [path_bytes, score] : scores.by_path) {
    if (const auto node = find_node(graph, path_bytes)) graph.scores.set(*node, score);
  }
  return graph;
}

}  // namespace

NodeGraph marked_graph(const vocab_ir::VocabIr& ir) { return graph_of(ir.vocab, scores_by_entry(ir)); }

NodeGraph marked_graph(const vocab_ir::StringMap<std::uint32_t>& tokens) {
  return graph_of(tokens, EntryScores{OptionalArray<float>(tokens.size()), {}});
}

}  // namespace trie_builder
