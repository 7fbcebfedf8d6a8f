#include "walker/bpe_encoder.h"

#include <optional>

#include "module/messages.h"
#include "walker/code_point.h"
#include "walker/quote_symbol.h"

namespace walker {
namespace {

// Never a symbol: symbol counts stay far below 2^32 - 1.
constexpr std::uint32_t kNoSymbol = ~std::uint32_t{0};

// One record per code point, linked to its neighbours, and an empty queue
// for them; returns their number, or nothing when scratch.interrupt stopped
// it (a code point counting one unit: a long word's records take fresh
// pages). A code point takes a byte at least, so the word's length in bytes
// bounds the records.
std::optional<std::uint32_t> split_positions(std::string_view word, const BpeModel& model, BpeScratch& scratch) {
  scratch.positions.reserve_discarding(word.size());
  PositionState* states = scratch.positions.data();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < word.size(); ++n) {
    if (runeforge::charge(scratch.interrupt, 1)) return std::nullopt;
    const CodePoint cp = decode_code_point(word.data() + pos);
    const auto at = static_cast<std::uint32_t>(n);  // wraps only for a word that fails below
    states[n] = {code_point_symbol(model, cp.value), at - 1, at + 1, kNoSymbol};
    pos += cp.length;
  }
  const std::uint32_t count = runeforge::narrow_index(n);
  scratch.queue.reset(count);
  return count;
}

// Queues the pair at `position` (its symbol and `right`, the symbol at its
// next position) when a rule exists for it, and keeps the rule's join, or
// kNoSymbol without a rule.
inline void push_pair(BpeScratch& scratch, const BpeModel& model, std::uint32_t position, std::uint32_t right) {
  PositionState& state = scratch.positions[position];
  const MergeResult* rule = model.pairs.find(pair_key(state.symbol, right));
  state.joined = rule ? rule->joined : kNoSymbol;
  if (rule) scratch.queue.push(position, rule->rank);
}

// Seeds the queue left to right. The lookups are independent, so the pair
// table's lines are requested a few pairs ahead of their use. Returns false
// when scratch.interrupt stopped it, a pair counting one unit.
bool seed_pairs(BpeScratch& scratch, const BpeModel& model, std::uint32_t n) {
  constexpr std::uint32_t kAhead = 4;
  const PositionState* states = scratch.positions.data();
  const auto key = [&](std::uint32_t i) { return pair_key(states[i].symbol, states[i + 1].symbol); };
  for (std::uint32_t i = 0; i + 1 < n && i < kAhead; ++i) model.pairs.prefetch(key(i));
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    if (i + kAhead + 1 < n) model.pairs.prefetch(key(i + kAhead));
    push_pair(scratch, model, i, states[i + 1].symbol);
    if (runeforge::charge(scratch.interrupt, 1)) return false;
  }
  return true;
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
// symbol is followed by a lookup of the new pair, which either pushes the
// entry again with the new rule or, without a rule, clears the join kept in
// the position's record; a position that dies has its join cleared too. So
// the join is set exactly when the entry stands for the current pair's
// rule, and it is that rule's join (entry and join are only ever set
// together). The neighbours found through prev and next are alive by
// construction: a merge relinks around the position it kills.
//
// In a long word each pop lands at a random position, so the records of the
// likely next pops are requested before the current one is handled.
//
// Returns false when scratch.interrupt stopped the merging; a pop, with its
// sifts and lookups, is charged as kPopUnits trie steps.
constexpr std::size_t kPopUnits = 32;

bool merge_symbols(BpeScratch& scratch, const BpeModel& model, std::uint32_t n) {
  if (!seed_pairs(scratch, model, n)) return false;
  PositionState* states = scratch.positions.data();
  while (const std::optional<QueueEntry> entry = scratch.queue.pop()) {
    if (runeforge::charge(scratch.interrupt, kPopUnits)) return false;
    for (const std::uint32_t upcoming : scratch.queue.upcoming()) {
      __builtin_prefetch(states + upcoming);
      __builtin_prefetch(states + upcoming + 1);  // its next position's record, often on the next line
    }
    PositionState& left = states[entry->position];
    if (left.joined == kNoSymbol) continue;
    const std::uint32_t j = left.next;
    left.symbol = left.joined;
    states[j].joined = kNoSymbol;
    const std::uint32_t k = states[j].next;
    left.next = k;
    if (k < n) states[k].prev = entry->position;
    if (const std::uint32_t p = left.prev; p < n) push_pair(scratch, model, p, left.symbol);
    if (k < n) push_pair(scratch, model, entry->position, states[k].symbol);
  }
  return true;
}

// Words of up to kShortWord code points take a path without the queue.
// Whatever the queue holds, the merge it applies next is the one of least
// rank among the pairs of the current segmentation that have a rule: an
// entry of a position whose pair has a rule carries that rule's rank (see
// merge_symbols), and the other entries do nothing when popped, now or
// later (a symbol only ever grows, so a pair never comes back). Only when
// two pairs share that least rank, which makes them the same pair at two
// places, does the heap's own order choose between them. So while the least
// rank is unique, finding it by a scan of the few pairs applies the same
// merges as the queue, in the same order; at a tie this path gives up and
// the word starts over on the queue. A scan is O(n) per merge, hence the
// bound on n.
constexpr std::size_t kShortWord = 32;
constexpr std::uint32_t kNoRank = ~std::uint32_t{0};  // ranks are list positions, always fewer

// The parts of a short word, each kept at the position of its first code
// point: a merge leaves the left part where it is and unlinks the right
// one, so nothing moves and part m spans the code points m .. next[m] - 1.
// A part whose pair has no rule, the last part included, has kNoRank,
// which never wins the scan.
struct ShortWord {
  std::uint32_t symbol[kShortWord];
  std::uint32_t rank[kShortWord];
  std::uint32_t joined[kShortWord];  // the rule's join, where rank is not kNoRank
  std::uint8_t next[kShortWord];     // the next part's position; the word's length after the last
  std::uint8_t prev[kShortWord];     // the previous part's position; unread at the first
};

// One part per code point of `word`, as long as they fit in kShortWord;
// returns their number, or kShortWord + 1 for a longer word.
std::size_t split_short_word(std::string_view word, const BpeModel& model, ShortWord& parts) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < word.size(); ++count) {
    if (count == kShortWord) return kShortWord + 1;
    const CodePoint cp = decode_code_point(word.data() + pos);
    parts.symbol[count] = code_point_symbol(model, cp.value);
    parts.rank[count] = kNoRank;
    parts.next[count] = static_cast<std::uint8_t>(count + 1);
    parts.prev[count] = static_cast<std::uint8_t>(count - 1);
    pos += cp.length;
  }
  return count;
}

inline void find_rule(const BpeModel& model, ShortWord& parts, std::size_t at, std::uint32_t right) {
  const MergeResult* rule = model.pairs.find(pair_key(parts.symbol[at], right));
  parts.rank[at] = rule ? rule->rank : kNoRank;
  if (rule) parts.joined[at] = rule->joined;
}

// The position whose pair has the least rank, or nothing when no pair has a
// rule; `tie` tells whether another pair has that rank too. Visits the
// parts alive, following the links.
std::optional<std::size_t> least_rank_part(const ShortWord& parts, std::size_t n, bool& tie) {
  std::uint32_t least = kNoRank;
  std::size_t at = 0;
  tie = false;
  for (std::size_t x = 0; x < n; x = parts.next[x]) {
    if (parts.rank[x] <= least) {
      tie = parts.rank[x] == least;
      least = parts.rank[x];
      at = x;
    }
  }
  if (least == kNoRank) return std::nullopt;
  return at;
}

// Merges the `n` parts of a short word as described above; false at a tie.
bool merge_short_word(const BpeModel& model, ShortWord& parts, std::size_t n) {
  for (std::size_t x = 0; x + 1 < n; ++x) find_rule(model, parts, x, parts.symbol[x + 1]);
  bool tie = false;
  while (const std::optional<std::size_t> found = least_rank_part(parts, n, tie)) {
    if (tie) return false;
    const std::size_t at = *found;
    const std::size_t right = parts.next[at];
    const std::size_t after = parts.next[right];
    parts.symbol[at] = parts.joined[at];
    parts.next[at] = static_cast<std::uint8_t>(after);
    if (at > 0) find_rule(model, parts, parts.prev[at], parts.symbol[at]);
    if (after < n) {
      parts.prev[after] = static_cast<std::uint8_t>(at);
      find_rule(model, parts, at, parts.symbol[after]);
    } else {
      parts.rank[at] = kNoRank;
    }
  }
  return true;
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

// The failure of a word of several code points whose part first .. end - 1
// (code point positions) has no id.
runeforge::Status missing_part(std::string_view word, std::size_t first, std::size_t end) {
  return runeforge::ErrorChain::from_message(
      runeforge::format_message(runeforge::messages::kMergedNotInVocab, quote_symbol(code_point_span(word, first, end))));
}

// Appends the ids of the parts of a word of `n` code points left to right,
// part m being `symbol_of(m)` up to position `next_of(m)`, or fails naming
// the first part without an id.
template <class SymbolOf, class NextOf>
runeforge::Status append_part_ids(std::string_view word, const BpeModel& model, std::size_t n, SymbolOf&& symbol_of,
                                  NextOf&& next_of, std::vector<std::uint32_t>& out) {
  for (std::size_t m = 0; m < n; m = next_of(m)) {
    const std::uint64_t id = model.token_ids[symbol_of(m)];
    if (id == kNotInVocab) return missing_part(word, m, next_of(m));
    out.push_back(static_cast<std::uint32_t>(id));
  }
  return runeforge::Status::success();
}

}  // namespace

runeforge::Status bpe_encode(std::string_view word, const BpeModel& model, BpeScratch& scratch,
                             std::vector<std::uint32_t>& out) {
  ShortWord parts;
  const std::size_t short_count = split_short_word(word, model, parts);
  if (short_count == 1) {
    const std::uint64_t id = model.token_ids[parts.symbol[0]];
    if (id == kNotInVocab) {
      return runeforge::ErrorChain::from_message(runeforge::format_message(runeforge::messages::kUnknownToken, quote_symbol(word)));
    }
    out.push_back(static_cast<std::uint32_t>(id));
    return runeforge::Status::success();
  }
  if (short_count <= kShortWord && merge_short_word(model, parts, short_count)) {
    return append_part_ids(
        word, model, short_count, [&](std::size_t m) { return parts.symbol[m]; },
        [&](std::size_t m) { return std::size_t{parts.next[m]}; }, out);
  }
  const std::optional<std::uint32_t> n = split_positions(word, model, scratch);
  if (!n || !merge_symbols(scratch, model, *n)) return runeforge::interrupted_error();
  const PositionState* states = scratch.positions.data();
  return append_part_ids(
      word, model, *n, [&](std::size_t m) { return states[m].symbol; },
      [&](std::size_t m) { return std::size_t{states[m].next}; }, out);
}

}  // namespace walker
