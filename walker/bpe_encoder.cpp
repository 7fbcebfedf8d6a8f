#include "walker/bpe_encoder.h"

#include "walker/code_point.h"
#include "walker/quote_symbol.h"

namespace walker {
namespace {

constexpr std::size_t kNoPosition = ~std::size_t{0};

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
    scratch.prev[i] = i == 0 ? kNoPosition : i - 1;
    scratch.next[i] = i + 1;
  }
  scratch.alive.assign(n, 1);
  scratch.queue.reset(n);
}

// Queues the pair that starts at `left` (whose next position is alive)
// when a rule exists for it.
void push_pair(BpeScratch& scratch, const BpeModel& model, std::size_t left) {
  const std::uint64_t key = pair_key(scratch.symbols[left], scratch.symbols[scratch.next[left]]);
  if (const MergeResult* rule = model.pairs.find(key)) scratch.queue.push(left, rule->rank);
}

// The merge loop. Candidates come from the queue in rank order, the order
// among equal ranks being the heap's; an entry is acted on only when both
// its symbols are still alive and their current pair has a rule, which it
// then applies whatever rank the entry carries (a stale entry's pair is
// either ruleless or re-pushed with the right rank). Only the two pairs
// touching a merge are looked up again, left before right, so a word of n
// code points costs O(n log n).
void merge_symbols(BpeScratch& scratch, const BpeModel& model, std::size_t n) {
  for (std::size_t i = 0; scratch.next[i] < n; i = scratch.next[i]) push_pair(scratch, model, i);
  while (const std::optional<QueueEntry> entry = scratch.queue.pop()) {
    const std::size_t i = entry->position;
    const std::size_t j = scratch.next[i];
    if (!scratch.alive[i] || j >= n || !scratch.alive[j]) continue;
    const MergeResult* rule = model.pairs.find(pair_key(scratch.symbols[i], scratch.symbols[j]));
    if (!rule) continue;
    scratch.symbols[i] = rule->joined;
    scratch.alive[j] = 0;
    const std::size_t k = scratch.next[j];
    scratch.next[i] = k;
    if (k < n) scratch.prev[k] = i;
    if (i > 0 && scratch.prev[i] < n && scratch.alive[scratch.prev[i]]) push_pair(scratch, model, scratch.prev[i]);
    if (k < n && scratch.alive[k]) push_pair(scratch, model, i);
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
