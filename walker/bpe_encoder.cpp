#include "walker/bpe_encoder.h"

#include "walker/code_point.h"
#include "walker/quote_symbol.h"

namespace walker {
namespace {

// Never a symbol: symbol counts stay far below 2^32 - 1.
constexpr std::uint32_t kNoSymbol = ~std::uint32_t{0};

// One symbol per code point; returns their number.
std::size_t split_symbols(std::string_view word, const BpeModel& model, std::vector<std::uint32_t>& symbols) {
  symbols.clear();
  for (std::size_t pos = 0; pos < word.size();) {
    const CodePoint cp = decode_code_point(word.data() + pos);
    symbols.push_back(code_point_symbol(model, cp.value));
    pos += cp.length;
  }
  return symbols.size();
}

void link_positions(BpeScratch& scratch, std::size_t n) {
  scratch.prev.resize(n);
  scratch.next.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    scratch.prev[i] = i - 1;  // all ones at position 0
    scratch.next[i] = i + 1;
  }
  scratch.pending.resize(n);
  scratch.queue.reset(n);
}

// Queues the pair `left`, `right` (the symbols at position `left` and at its
// next position) when a rule exists for it.
inline void push_pair(BpeScratch& scratch, const BpeModel& model, std::size_t position, std::uint32_t left,
                      std::uint32_t right) {
  if (const MergeResult* rule = model.pairs.find(pair_key(left, right))) {
    scratch.pending[position] = PendingMerge{right, rule->joined};
    scratch.queue.push(position, rule->rank);
  }
}

// Seeds the queue left to right. The lookups are independent, so the pair
// table's lines are requested a few pairs ahead of their use.
void seed_pairs(BpeScratch& scratch, const BpeModel& model, std::size_t n) {
  constexpr std::size_t kAhead = 4;
  const std::uint32_t* symbols = scratch.symbols.data();
  for (std::size_t i = 0; i + 1 < n && i < kAhead; ++i) model.pairs.prefetch(pair_key(symbols[i], symbols[i + 1]));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (i + kAhead + 1 < n) model.pairs.prefetch(pair_key(symbols[i + kAhead], symbols[i + kAhead + 1]));
    push_pair(scratch, model, i, symbols[i], symbols[i + 1]);
  }
}

// The merge loop. Candidates come from the queue in rank order, the order
// among equal ranks being the heap's; an entry is acted on only when both
// its symbols are still alive and their current pair has a rule, which it
// then applies whatever rank the entry carries. Only the two pairs touching
// a merge are looked up again, left before right, so a word of n code points
// costs O(n log n).
//
// A popped entry needs no lookup. While a position has an entry, neither its
// symbol nor its next position changes (both change only by a merge at the
// position, which pops the entry first), and every change of the next
// symbol is followed by a lookup of the new pair that pushes the entry
// again if a rule exists. So the current pair has a rule exactly when the
// next symbol is still the one the entry was pushed with, and that rule is
// the one kept in `pending`. A position that dies gets a right symbol that
// no symbol equals, so its stale entries fail the same test. The neighbours
// found through prev and next are alive by construction: a merge relinks
// around the position it kills.
void merge_symbols(BpeScratch& scratch, const BpeModel& model, std::size_t n) {
  seed_pairs(scratch, model, n);
  std::uint32_t* symbols = scratch.symbols.data();
  std::size_t* prev = scratch.prev.data();
  std::size_t* next = scratch.next.data();
  PendingMerge* pending = scratch.pending.data();
  while (const std::optional<QueueEntry> entry = scratch.queue.pop()) {
    const std::size_t i = entry->position;
    const std::size_t j = next[i];
    if (j >= n || symbols[j] != pending[i].right) continue;
    symbols[i] = pending[i].joined;
    pending[j].right = kNoSymbol;
    const std::size_t k = next[j];
    next[i] = k;
    if (k < n) prev[k] = i;
    if (const std::size_t p = prev[i]; p < n) push_pair(scratch, model, p, symbols[p], symbols[i]);
    if (k < n) push_pair(scratch, model, i, symbols[i], symbols[k]);
  }
}

// Bytes of the code points first .. end - 1 of `word`.
std::string_view code_point_span(std::string_view word, std::size_t first, std::size_t end) {
  std::size_t begin_byte = 0;
  std::size_t pos = 0;
  for (std::size_t index = 0; index < end; ++index) {
    if (index == first) begin_byte = pos;
    pos += utf8_sequence_length(static_cast<unsigned char>(word[pos]));
  }
  return word.substr(begin_byte, pos - begin_byte);
}

runeforge::Status append_ids(std::string_view word, const BpeModel& model, const BpeScratch& scratch,
                             std::size_t n, std::vector<std::uint32_t>& out) {
  for (std::size_t m = 0; m < n; m = scratch.next[m]) {
    const std::uint64_t id = model.token_ids[scratch.symbols[m]];
    if (id == kNotInVocab) {
      return runeforge::ErrorChain::from_message(runeforge::format_message(
          "merged token not in vocab: {}", quote_symbol(code_point_span(word, m, scratch.next[m]))));
    }
    out.push_back(static_cast<std::uint32_t>(id));
  }
  return runeforge::Status::success();
}

}  // namespace

runeforge::Status bpe_encode(std::string_view word, const BpeModel& model, BpeScratch& scratch,
                             std::vector<std::uint32_t>& out) {
  const std::size_t n = split_symbols(word, model, scratch.symbols);
  if (n == 1) {
    const std::uint64_t id = model.token_ids[scratch.symbols[0]];
    if (id == kNotInVocab) {
      return runeforge::ErrorChain::from_message(runeforge::format_message("unknown token: {}", quote_symbol(word)));
    }
    out.push_back(static_cast<std::uint32_t>(id));
    return runeforge::Status::success();
  }
  link_positions(scratch, n);
  merge_symbols(scratch, model, n);
  return append_ids(word, model, scratch, n, out);
}

}  // namespace walker
