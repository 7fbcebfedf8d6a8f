// A plain BPE encoder that exists only for testing: it follows the merge
// algorithm word for word, with strings for symbols, a pair-rank map keyed by
// pairs of strings and built afresh for each call, and a textbook indexed
// heap. The differential test holds the compiled encoder to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/error_chain.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/quote_symbol.h"

namespace reference {

using PairRanks = std::map<std::pair<std::string, std::string>, std::uint32_t>;

// Later rules overwrite earlier ones of the same pair.
inline PairRanks build_pair_ranks(const vocab_ir::MergeRules& merges) {
  PairRanks ranks;
  for (const vocab_ir::MergeRule& rule : merges) ranks[{std::string(rule.left), std::string(rule.right)}] = rule.rank;
  return ranks;
}

// Binary min-heap of (position, rank) with a position -> slot index.
class Heap {
 public:
  // A position has at most one entry. Pushing it again replaces the rank in place instead of
  // adding a second entry.
  void push(std::size_t position, std::uint32_t rank) {
    if (position >= slot_of_.size()) slot_of_.resize(position + 1);
    if (const std::optional<std::size_t> slot = slot_of_[position]) {
      entries_[*slot].second = rank;
      // The new rank may be lower or higher than the old one, so the entry is moved up first and
      // then down from wherever it landed; at most one of the two moves it.
      sift_down(sift_up(*slot));
      return;
    }
    entries_.emplace_back(position, rank);
    slot_of_[position] = entries_.size() - 1;
    sift_up(entries_.size() - 1);
  }

  std::optional<std::pair<std::size_t, std::uint32_t>> pop() {
    if (entries_.empty()) return std::nullopt;
    const auto top = entries_[0];
    // Clearing the slot lets a later push of the same position add a new entry instead of writing
    // to one that is gone.
    slot_of_[top.first].reset();
    // The last entry is handled apart: running the refill on it would mark the popped position as
    // still present at slot 0.
    if (entries_.size() > 1) {
      entries_[0] = entries_.back();
      slot_of_[entries_[0].first] = 0;
      entries_.pop_back();
      sift_down(0);
    } else {
      entries_.pop_back();
    }
    return top;
  }

 private:
  void swap_slots(std::size_t a, std::size_t b) {
    std::swap(entries_[a], entries_[b]);
    slot_of_[entries_[a].first] = a;
    slot_of_[entries_[b].first] = b;
  }
  std::size_t sift_up(std::size_t s) {
    // Strict comparison leaves equal ranks where they are, so ties do not come out by position: 0,
    // 1 and 2 pushed with one rank pop as 0, 2, 1.
    while (s > 0 && entries_[s].second < entries_[(s - 1) / 2].second) {
      swap_slots(s, (s - 1) / 2);
      s = (s - 1) / 2;
    }
    return s;
  }
  void sift_down(std::size_t s) {
    while (true) {
      std::size_t m = s;
      if (2 * s + 1 < entries_.size() && entries_[2 * s + 1].second < entries_[m].second) m = 2 * s + 1;
      if (2 * s + 2 < entries_.size() && entries_[2 * s + 2].second < entries_[m].second) m = 2 * s + 2;
      if (m == s) return;
      swap_slots(s, m);
      s = m;
    }
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> entries_;
  std::vector<std::optional<std::size_t>> slot_of_;  // by position, grown as positions come
};

inline std::vector<std::string> split_code_points(std::string_view word) {
  std::vector<std::string> symbols;
  std::size_t i = 0;
  while (i < word.size()) {
    const auto lead = static_cast<unsigned char>(word[i]);
    // The lead byte alone decides the length, and continuation bytes are not checked. substr cuts
    // a sequence short at the end of the word.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    symbols.emplace_back(word.substr(i, length));
    i += length;
  }
  return symbols;
}

inline runeforge::Result<std::vector<std::uint32_t>> bpe_encode(std::string_view word,
                                                                const vocab_ir::StringMap<std::uint32_t>& vocab,
                                                                const PairRanks& ranks) {
  std::vector<std::string> symbols = split_code_points(word);
  const std::size_t n = symbols.size();
  if (n == 1) {
    const auto found = vocab.find(symbols[0]);
    if (found == vocab.end()) {
      return runeforge::ErrorChain::from_message("unknown token: " + walker::quote_symbol(symbols[0]));
    }
    return std::vector<std::uint32_t>{found->second};
  }
  // The symbols form a linked list over fixed positions. A merge keeps the left position and kills
  // the right one; next == n marks the end.
  std::vector<bool> alive(n, true);
  std::vector<std::size_t> next(n), prev(n);
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = i + 1;
    prev[i] = i == 0 ? static_cast<std::size_t>(-1) : i - 1;
  }
  const auto rank_of = [&](std::size_t a, std::size_t b) -> std::optional<std::uint32_t> {
    const auto found = ranks.find({symbols[a], symbols[b]});
    if (found == ranks.end()) return std::nullopt;
    return found->second;
  };
  Heap heap;
  // An entry at position i stands for the pair of i and next[i], whatever that neighbour is when
  // the entry is popped.
  for (std::size_t i = 0; next[i] < n; i = next[i]) {
    if (const auto rank = rank_of(i, next[i])) heap.push(i, *rank);
  }
  while (const auto entry = heap.pop()) {
    const std::size_t i = entry->first;
    // This position may have been merged into its left neighbour after its entry was pushed.
    if (!alive[i]) continue;
    const std::size_t j = next[i];
    if (j >= n || !alive[j]) continue;
    // A changed pair that has a rule gets its new rank pushed over the old one. If it has none,
    // the old entry stays in the heap, and this lookup discards it.
    if (!rank_of(i, j)) continue;
    // With rules (a, b) and (ab, c), "abc" first becomes "ab" at position 0 with next 2. The pair
    // (ab, c) is then pushed at 0 and gives "abc", a single id.
    symbols[i] = symbols[i] + symbols[j];
    alive[j] = false;
    const std::size_t k = next[j];
    next[i] = k;
    if (k < n) prev[k] = i;
    if (i > 0) {
      const std::size_t p = prev[i];
      if (p < n && alive[p]) {
        if (const auto rank = rank_of(p, i)) heap.push(p, *rank);
      }
    }
    if (k < n && alive[k]) {
      if (const auto rank = rank_of(i, k)) heap.push(i, *rank);
    }
  }
  std::vector<std::uint32_t> ids;
  // Survivors are read by position, which is text order. One symbol missing from the vocabulary
  // fails the whole word, and the ids gathered so far are dropped.
  for (std::size_t m = 0; m < n; ++m) {
    if (!alive[m]) continue;
    const auto found = vocab.find(symbols[m]);
    if (found == vocab.end()) {
      return runeforge::ErrorChain::from_message("merged token not in vocab: " + walker::quote_symbol(symbols[m]));
    }
    ids.push_back(found->second);
  }
  return ids;
}

}  // namespace reference
