#include "pipeline/models/bpe_merge.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "module/error_chain.h"

namespace models {
namespace {

constexpr std::uint32_t kNoRank = ~std::uint32_t{0};

inline std::uint32_t rank_of(const MergeTable& merges, std::uint32_t left, std::uint32_t right,
                             std::uint32_t& product) {
  const MergeStep* step = merges.find(left, right);
  if (!step) return kNoRank;
  product = step->product;
  return step->rank;
}

// The scan: ranks[i] is the rank of the pair at i. The first position of
// least rank is the leftmost among equals.
void merge_short(const MergeTable& merges, std::vector<std::uint32_t>& symbols) {
  std::uint32_t ranks[kShortMerge];
  std::uint32_t products[kShortMerge];
  std::size_t n = symbols.size();
  std::uint32_t* s = symbols.data();
  // The first lookups are independent: their slots are requested together,
  // so their memory latencies overlap instead of adding up.
  for (std::size_t i = 0; i + 1 < n; ++i) merges.prefetch(s[i], s[i + 1]);
  for (std::size_t i = 0; i + 1 < n; ++i) ranks[i] = rank_of(merges, s[i], s[i + 1], products[i]);
  for (;;) {
    std::uint32_t least = kNoRank;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (ranks[i] < least) {
        least = ranks[i];
        at = i;
      }
    }
    if (least == kNoRank) break;
    s[at] = products[at];
    --n;
    for (std::size_t i = at + 1; i < n; ++i) s[i] = s[i + 1];
    for (std::size_t i = at + 1; i + 1 < n; ++i) {
      ranks[i] = ranks[i + 1];
      products[i] = products[i + 1];
    }
    if (at > 0) merges.prefetch(s[at - 1], s[at]);
    if (at + 1 < n) merges.prefetch(s[at], s[at + 1]);
    if (at > 0) ranks[at - 1] = rank_of(merges, s[at - 1], s[at], products[at - 1]);
    if (at + 1 < n) ranks[at] = rank_of(merges, s[at], s[at + 1], products[at]);
  }
  symbols.resize(n);
}

// The heap: a pair is identified by its left position, which a merge keeps
// (the right one dies), so positions order pairs left to right for the whole
// loop. An entry is stale when its position died or its pair changed since;
// the rank kept per position tells, since one rank names one pair.
void merge_long(const MergeTable& merges, std::vector<std::uint32_t>& symbols, MergeScratch& scratch) {
  const std::uint32_t n = runeforge::narrow_index(symbols.size());
  std::uint32_t* s = symbols.data();
  scratch.next.resize(n);
  scratch.prev.resize(n);
  scratch.rank.assign(n, kNoRank);
  scratch.heap.clear();
  std::vector<std::uint64_t>& heap = scratch.heap;
  const auto push = [&](std::uint32_t position) {
    std::uint32_t product = 0;
    const std::uint32_t next = scratch.next[position];
    scratch.rank[position] = next < n ? rank_of(merges, s[position], s[next], product) : kNoRank;
    if (scratch.rank[position] == kNoRank) return;
    heap.push_back((std::uint64_t{scratch.rank[position]} << 32) | position);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    scratch.next[i] = i + 1;
    scratch.prev[i] = i - 1;  // all ones at the first position
  }
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    std::uint32_t product = 0;
    scratch.rank[i] = rank_of(merges, s[i], s[i + 1], product);
    if (scratch.rank[i] != kNoRank) heap.push_back((std::uint64_t{scratch.rank[i]} << 32) | i);
  }
  std::make_heap(heap.begin(), heap.end(), std::greater<>());
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    const std::uint64_t key = heap.back();
    heap.pop_back();
    const auto position = static_cast<std::uint32_t>(key);
    if (scratch.rank[position] != key >> 32) continue;
    const std::uint32_t right = scratch.next[position];
    const MergeStep* step = merges.find(s[position], s[right]);
    s[position] = step->product;
    scratch.rank[right] = kNoRank;
    const std::uint32_t after = scratch.next[right];
    scratch.next[position] = after;
    if (after < n) scratch.prev[after] = position;
    if (const std::uint32_t before = scratch.prev[position]; before < n) push(before);
    push(position);
  }
  std::size_t kept = 0;
  for (std::uint32_t i = 0; i < n; i = scratch.next[i]) s[kept++] = s[i];
  symbols.resize(kept);
}

}  // namespace

MergeTable::MergeTable(std::size_t expected_rules)
    : grid_(std::size_t{kGrid} * kGrid, kNoStep),
      others_(expected_rules),
      filter_(std::bit_ceil(std::max<std::size_t>(expected_rules / 4, 1))),
      filter_mask_(filter_.size() - 1),
      filter_seed_(vocab_ir::hash_u64(vocab_ir::process_seed(), vocab_ir::detail::kMixB)) {}

void MergeTable::insert_or_assign(std::uint32_t left, std::uint32_t right, MergeStep step) {
  if ((left | right) < kGrid) {
    std::uint16_t& index = grid_[left * kGrid + right];
    if (index != kNoStep) {
      grid_steps_[index] = step;
      return;
    }
    // Room for kNoStep - 1 steps: more than 260,000 cells would be needed
    // to run out, which no file comes near; the map takes any rest.
    if (grid_steps_.size() < kNoStep) {
      index = static_cast<std::uint16_t>(grid_steps_.size());
      grid_steps_.push_back(step);
      return;
    }
  }
  const std::uint64_t key = pair_key(left, right);
  others_.insert_or_assign(key, step);
  const std::uint64_t hash = filter_hash(key);
  filter_[hash & filter_mask_] |= filter_bits(hash);
}

void merge_symbols(const MergeTable& merges, std::vector<std::uint32_t>& symbols, MergeScratch& scratch) {
  if (symbols.size() < 2) return;
  if (symbols.size() <= kShortMerge) {
    merge_short(merges, symbols);
  } else {
    merge_long(merges, symbols, scratch);
  }
}

}  // namespace models
