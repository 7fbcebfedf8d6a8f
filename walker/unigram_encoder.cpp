#include "walker/unigram_encoder.h"

#include <algorithm>
#include <limits>

#include "module/messages.h"

namespace walker {
namespace {

using trie_builder::DoubleArrayTrie;

constexpr float kMissingScore = -10.0f;  // a token without score, and one UNK byte
constexpr float kUnreached = -std::numeric_limits<float>::infinity();
constexpr std::size_t kPrefetchDistance = 3;
constexpr std::size_t kUncountedWord = 2048;  // bytes; see unigram_encode
// The lattice's first room: most words are shorter, so a call's lattice
// is allocated once instead of again at each longer word.
constexpr std::size_t kFirstCells = 64;

// Offers best[from] + score as the best total of the first `to` bytes.
void relax(UnigramScratch& scratch, std::size_t from, std::size_t to, float score, std::uint32_t token_id) {
  const float total = score + scratch.cells[from].best;
  if (total > scratch.cells[to].best) scratch.cells[to] = LatticeCell{total, token_id, from};
}

// The common-prefix walk from offset `start`: every token that the word's
// bytes spell from there is relaxed as soon as the walk reaches it, shortest
// first. This is the same as collecting them and relaxing afterwards in that
// order, since they only touch best[] at offsets after `start`, while the
// walk reads the best total at `start` alone. The base entry three bytes ahead is
// prefetched to hide the latency of the dependent loads; near the end of the
// word the last byte stands in, which keeps the hint free of a branch that
// the predictor misses at every walk's end. Returns whether any token starts
// at `start`; `steps` learns how many bytes the walk took. Inlined by force:
// with the two forward passes that use it, it would otherwise become a call
// per offset.
[[gnu::always_inline]] inline bool relax_tokens_from(std::string_view word, std::size_t start,
                                                     const DoubleArrayTrie& trie, UnigramScratch& scratch,
                                                     std::size_t& steps) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
  bool found = false;
  std::uint32_t state = 0;
  std::size_t i = start;
  for (; i < word.size(); ++i) {
    trie_builder::prefetch(trie, state, bytes[std::min(i + kPrefetchDistance, word.size() - 1)]);
    state = trie_builder::next_state(trie, state, bytes[i]);
    if (state == 0) break;
    if (trie_builder::ends_token(trie, state)) {
      const float score = trie.scores[state].value_or(kMissingScore);
      relax(scratch, start, i + 1, score, trie_builder::ending_token_id(trie, state));
      found = true;
    }
  }
  steps = i - start;
  return found;
}

// Appends the ids of the best segmentation of the first `end` bytes.
void append_path(const UnigramScratch& scratch, std::size_t end, std::vector<std::uint32_t>& out) {
  const std::size_t first = out.size();
  for (std::size_t e = end; e != 0; e = scratch.cells[e].start) out.push_back(scratch.cells[e].token_id);
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

// The forward pass over the offsets of `word`; false when the interrupt
// stopped it. Only a counted pass charges its walks (see unigram_encode).
template <bool kCounted>
bool forward_pass(std::string_view word, const DoubleArrayTrie& trie, std::optional<std::uint32_t> unk_id,
                  UnigramScratch& scratch) {
  runeforge::WorkTally tally(scratch.interrupt);
  for (std::size_t l = 0; l < word.size(); ++l) {
    if (scratch.cells[l].best == kUnreached) continue;
    std::size_t steps = 0;
    if (!relax_tokens_from(word, l, trie, scratch, steps) && unk_id) relax(scratch, l, l + 1, kMissingScore, *unk_id);
    if constexpr (kCounted) {
      if (tally.add(steps)) return false;
    }
  }
  return true;
}

}  // namespace

// The lattice is indexed by byte offsets, so nothing is decoded: offsets
// inside a multi-byte character start no token and are crossed by UNK bytes
// when nothing better spans them. Time is the sum over reachable offsets of
// the walk depth, at most the word length times the longest token. A word
// of up to kUncountedWord bytes therefore takes a few milliseconds at most,
// for which the driver's charge of its bytes answers; only a longer word
// counts its walks, so that ordinary words pay nothing for it.
runeforge::Status unigram_encode(std::string_view word, const DoubleArrayTrie& trie,
                                 std::optional<std::uint32_t> unk_id, UnigramScratch& scratch,
                                 std::vector<std::uint32_t>& out) {
  const std::size_t n = word.size();
  // Room is made ahead, but cells are made only as far as the longest word
  // so far; the cells past the word are left as they are: nothing reads them.
  std::vector<LatticeCell>& cells = scratch.cells;
  if (cells.capacity() < n + 1) cells.reserve(std::max({n + 1, 2 * cells.capacity(), kFirstCells}));
  if (cells.size() < n + 1) cells.resize(n + 1);
  for (std::size_t e = 1; e <= n; ++e) scratch.cells[e].best = kUnreached;
  scratch.cells[0].best = 0.0f;
  const bool finished = n > kUncountedWord ? forward_pass<true>(word, trie, unk_id, scratch)
                                           : forward_pass<false>(word, trie, unk_id, scratch);
  if (!finished) return runeforge::interrupted_error();
  if (scratch.cells[n].best != kUnreached) {
    append_path(scratch, n, out);
    return runeforge::Status::success();
  }
  if (!unk_id) {
    return runeforge::ErrorChain::from_message(
        runeforge::format_message(runeforge::messages::kUnigramNoUnk, word));
  }
  out.push_back(*unk_id);
  return runeforge::Status::success();
}

}  // namespace walker
