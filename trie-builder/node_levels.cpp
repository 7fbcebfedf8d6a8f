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
#include "trie-builder/node_levels.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"

namespace trie_builder {
namespace {

struct SortedToken {
  std::uint64_t key;  // the first eight bytes, big-endian, zero-padded: most comparisons end here
  std::string_view token;
  std::uint32_t id;

  bool operator<(const SortedToken& other) const {
    return key != other.key ? key < other.key : token < other.token;
  }
};

struct SortedVocab {
  std::string bytes;                // every token, in byte order, back to back
  std::vector<SortedToken> tokens;  // views into `bytes`
};

std::uint64_t key_of(std::string_view token) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | (i < token.size() ? static_cast<std::uint8_t>(token[i]) : 0);
  return key;
}

SortedVocab in_byte_order(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  SortedVocab sorted;
  sorted.tokens.reserve(vocab.size());
  std::size_t total = 0;
  for (const auto& [token, id] : vocab) {
    sorted.tokens.push_back({key_of(token), token, id});
    total += token.size();
  }
  std::sort(sorted.tokens.begin(), sorted.tokens.end());
  sorted.bytes.resize(total);
  char* out = sorted.bytes.data();
  for (SortedToken& entry : sorted.tokens) {
    std::memcpy(out, entry.token.data(), entry.token.size());
    entry.token = std::string_view(out, entry.token.size());
    out += entry.token.size();
  }
  return sorted;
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

// The run's own token (exactly `depth` bytes long) sorts first; the others
// split into sub-runs by their byte at `depth`.
void expand(NodeArray& nodes, const std::vector<SortedToken>& tokens, const Run& run, std::size_t depth,
            std::vector<Run>& next) {
  std::uint32_t i = run.begin;
  if (tokens[i].token.size() == depth) nodes[run.node].token_id = tokens[i++].id;
  while (i < run.end) {
    const char byte = tokens[i].token[depth];
    std::uint32_t j = i + 1;
    while (j < run.end && tokens[j].token[depth] == byte) ++j;
    const std::uint32_t child = runeforge::narrow_index(nodes.size());
    nodes.emplace_back();
    nodes[run.node].children.emplace_back(static_cast<std::uint8_t>(byte), child);
    next.push_back({child, i, j});
    i = j;
  }
}

}  // namespace

NodeArray breadth_first_nodes(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  const SortedVocab sorted = in_byte_order(vocab);
  NodeArray nodes(1);
  nodes.reserve(node_count(sorted.tokens));
  std::vector<Run> level;
  if (!sorted.tokens.empty()) level.push_back({0, 0, static_cast<std::uint32_t>(sorted.tokens.size())});
  std::vector<Run> next;
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (const Run& run : level) expand(nodes, sorted.tokens, run, depth, next);
    level.swap(next);
  }
  return nodes;
}

}  // namespace trie_builder
