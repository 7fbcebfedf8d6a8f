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
  // gives that entry the new rank and restores the heap from its slot.
  void push(std::size_t position, std::uint32_t rank) {
    const std::size_t slot = slot_of_[position];
    if (slot != kAbsent) {
      slots_[slot].rank = rank;
      sift_down(sift_up(slot));
      return;
    }
    slots_.push_back({position, rank});
    slot_of_[position] = slots_.size() - 1;
    sift_up(slots_.size() - 1);
  }

  // The entry of least rank, removed; the last slot's entry takes its place
  // and sinks. Nothing when the queue is empty.
  std::optional<QueueEntry> pop() {
    if (slots_.empty()) return std::nullopt;
    const QueueEntry top = slots_.front();
    slot_of_[top.position] = kAbsent;
    const QueueEntry last = slots_.back();
    slots_.pop_back();
    if (!slots_.empty()) {
      place(0, last);
      sift_down(0);
    }
    return top;
  }

 private:
  static constexpr std::size_t kAbsent = ~std::size_t{0};

  void place(std::size_t slot, QueueEntry entry) {
    slots_[slot] = entry;
    slot_of_[entry.position] = slot;
  }

  void exchange(std::size_t a, std::size_t b) {
    const QueueEntry entry_a = slots_[a];
    place(a, slots_[b]);
    place(b, entry_a);
  }

  // Returns the slot where the entry came to rest.
  std::size_t sift_up(std::size_t slot) {
    while (slot > 0) {
      const std::size_t parent = (slot - 1) / 2;
      if (!(slots_[slot].rank < slots_[parent].rank)) break;
      exchange(slot, parent);
      slot = parent;
    }
    return slot;
  }

  void sift_down(std::size_t slot) {
    for (;;) {
      std::size_t least = slot;
      const std::size_t left = 2 * slot + 1;
      const std::size_t right = left + 1;
      if (left < slots_.size() && slots_[left].rank < slots_[least].rank) least = left;
      if (right < slots_.size() && slots_[right].rank < slots_[least].rank) least = right;
      if (least == slot) return;
      exchange(slot, least);
      slot = least;
    }
  }

  std::vector<QueueEntry> slots_;
  std::vector<std::size_t> slot_of_;  // position -> slot, kAbsent when the position has no entry
};

}  // namespace walker
