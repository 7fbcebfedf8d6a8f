// MergeQueue: the indexed binary min-heap of candidate merges of one word.
//
// Entries are (position, rank), at most one per position, ordered by rank
// alone. The sift rules use strict comparisons only, which fixes the order
// among equal ranks (equal ranks arise when the same pair occurs at several
// positions): a parent stays above a child of equal rank, and of two equal
// children the left one moves up. Out-of-date entries are not removed; the
// encoder discards them when they are popped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace walker {

struct QueueEntry {
  std::size_t position;
  std::uint32_t rank;
};

class MergeQueue {
 public:
  // Empties the queue and makes room for positions 0 .. positions - 1.
  // Reuses the arrays of earlier words.
  void reset(std::size_t positions) {
    slots_.clear();
    slot_of_.assign(positions, kAbsent);
  }

  // Adds (position, rank), or, when the position already has an entry,
  // gives that entry the new rank and restores the heap from its slot: sift
  // up, then sift down from where it came to rest (which can only move it
  // when the sift up did not).
  void push(std::size_t position, std::uint32_t rank) {
    const std::size_t slot = slot_of_[position];
    if (slot != kAbsent) {
      if (sift_up(slot, {position, rank}) == slot) sift_down(slot, {position, rank});
      return;
    }
    slots_.emplace_back();
    sift_up(slots_.size() - 1, {position, rank});
  }

  // The entry of least rank, removed; the last slot's entry takes its place
  // and sinks. Nothing when the queue is empty.
  std::optional<QueueEntry> pop() {
    if (slots_.empty()) return std::nullopt;
    const QueueEntry top = slots_.front();
    slot_of_[top.position] = kAbsent;
    const QueueEntry last = slots_.back();
    slots_.pop_back();
    if (!slots_.empty()) sift_down(0, last);
    return top;
  }

 private:
  static constexpr std::size_t kAbsent = ~std::size_t{0};

  void place(std::size_t slot, QueueEntry entry) {
    slots_[slot] = entry;
    slot_of_[entry.position] = slot;
  }

  // The sifts carry `entry` from `slot` along its path, shifting the entries
  // it passes into the slot it leaves: the series of exchanges that the
  // rules describe, with half the stores. They return the slot where the
  // entry came to rest.
  std::size_t sift_up(std::size_t slot, QueueEntry entry) {
    while (slot > 0) {
      const std::size_t parent = (slot - 1) / 2;
      if (!(entry.rank < slots_[parent].rank)) break;
      place(slot, slots_[parent]);
      slot = parent;
    }
    place(slot, entry);
    return slot;
  }

  std::size_t sift_down(std::size_t slot, QueueEntry entry) {
    const std::size_t size = slots_.size();
    for (;;) {
      const std::size_t left = 2 * slot + 1;
      if (left >= size) break;
      std::size_t least = slot;
      std::uint32_t least_rank = entry.rank;
      if (slots_[left].rank < least_rank) {
        least = left;
        least_rank = slots_[left].rank;
      }
      if (left + 1 < size && slots_[left + 1].rank < least_rank) least = left + 1;
      if (least == slot) break;
      place(slot, slots_[least]);
      slot = least;
    }
    place(slot, entry);
    return slot;
  }

  std::vector<QueueEntry> slots_;
  std::vector<std::size_t> slot_of_;  // position -> slot, kAbsent when the position has no entry
};

}  // namespace walker
