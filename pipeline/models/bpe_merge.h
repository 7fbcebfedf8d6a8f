// The merge loop of the pipeline's BPE: a word's symbols merged pair by
// pair, always the pair of least rank and, among pairs of that rank, the
// leftmost, as the reference tokenizer merges (both of its engines give that
// order; the core's queue breaks equal ranks its own way, which differs on
// words like "aaa").
#pragma once

#include <cstdint>
#include <vector>

#include "vocab-ir/seeded_hash.h"
#include "walker/u64_map.h"

namespace models {

struct MergeStep {
  std::uint32_t rank;     // position in the merge list; a repeated pair keeps its later rank
  std::uint32_t product;  // id of the merged token
};

inline std::uint64_t pair_key(std::uint32_t left, std::uint32_t right) {
  return (std::uint64_t{left} << 32) | right;
}

// The merge rules by pair of ids. Trainers number the tokens in the order
// their rules were made (bytes first), so the pairs of small ids are the
// rules of least rank, which most words use: those live in a grid indexed
// by the two ids directly (a 16-bit index per cell into a list of steps,
// 512 KiB in all, whose busy part stays in cache), the rest in a hash
// table, which a lookup misses in cache about every time.
//
// Most pairs asked of the hash table have no rule (three in four on real
// text: every pair of a word's final tokens is asked once), so a filter of
// 16 bits per rule stands in front of it: two bits of one word per rule,
// which answers "no rule" for all but a few percent of those pairs from a
// tenth of the table's memory or less, with no probe. (Measured on the
// first pass of a new tokenizer over real text: 7-10 % faster in all.)
class MergeTable {
 public:
  static constexpr std::uint32_t kGrid = 512;

  explicit MergeTable(std::size_t expected_rules = 0);

  // Sets the rule of (left, right), replacing an earlier one.
  void insert_or_assign(std::uint32_t left, std::uint32_t right, MergeStep step);

  const MergeStep* find(std::uint32_t left, std::uint32_t right) const {
    if ((left | right) < kGrid) {
      const std::uint16_t index = grid_[left * kGrid + right];
      return index == kNoStep ? nullptr : &grid_steps_[index];
    }
    const std::uint64_t key = pair_key(left, right);
    if (!may_have_rule(key)) return nullptr;
    return others_.find(key);
  }

  // Cache hint for a find(left, right) soon after; never changes a result.
  void prefetch(std::uint32_t left, std::uint32_t right) const {
    if ((left | right) < kGrid) {
      __builtin_prefetch(grid_.data() + left * kGrid + right);
    } else {
      __builtin_prefetch(filter_.data() + (filter_hash(pair_key(left, right)) & filter_mask_));
    }
  }

 private:
  static constexpr std::uint16_t kNoStep = 0xffff;

  std::uint64_t filter_hash(std::uint64_t key) const { return vocab_ir::hash_u64(key, filter_seed_); }
  // The filter word's index comes from the hash's low bits, the two bits
  // within it from its highest twelve.
  static std::uint64_t filter_bits(std::uint64_t hash) {
    return (std::uint64_t{1} << (hash >> 58)) | (std::uint64_t{1} << ((hash >> 52) & 63));
  }
  bool may_have_rule(std::uint64_t key) const {
    const std::uint64_t hash = filter_hash(key);
    const std::uint64_t bits = filter_bits(hash);
    return (filter_[hash & filter_mask_] & bits) == bits;
  }

  std::vector<std::uint16_t> grid_;
  std::vector<MergeStep> grid_steps_;
  walker::U64Map<MergeStep> others_;
  std::vector<std::uint64_t> filter_;  // a power of two of words
  std::uint64_t filter_mask_ = 0;
  std::uint64_t filter_seed_ = 0;
};

// Buffers of the long-word path, reused from word to word.
struct MergeScratch {
  std::vector<std::uint32_t> next;   // per position: the next live position
  std::vector<std::uint32_t> prev;   // per position: the previous live position
  std::vector<std::uint32_t> rank;   // per position: rank of the pair it starts, or all ones
  std::vector<std::uint64_t> heap;   // rank << 32 | position, a min-heap with stale entries
};

// Merges `symbols` (vocabulary ids) in place until no adjacent pair has a
// rule. Words of up to kShortMerge symbols are scanned for the least rank
// at every step (O(n^2), no setup); longer ones keep their pairs in a heap
// keyed by rank, then position, so that equal ranks come out leftmost first
// (O(n log n)).
inline constexpr std::size_t kShortMerge = 48;
void merge_symbols(const MergeTable& merges, std::vector<std::uint32_t>& symbols, MergeScratch& scratch);

}  // namespace models
