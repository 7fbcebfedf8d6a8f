// MergeQueue: the indexed binary min-heap of candidate merges of one word.
//
// Entries are (position, rank), at most one per position, ordered by rank
// alone. The sift rules use strict comparisons only, which fixes the order
// among equal ranks (equal ranks arise when the same pair occurs at several
// positions): a parent stays above a child of equal rank, and of two equal
// children the left one moves up. Out-of-date entries are not removed; the
// encoder discards them when they are popped.
//
// A word of millions of code points makes the heap far larger than the
// caches, and each level of a sift down below them was a dependent miss.
// The layout keeps the logical heap (slot s has children 2s + 1 and 2s + 2,
// so every entry sits where the textbook heap has it) but stores it by
// field, ranks apart from positions, so that the comparisons, which decide
// the path, read ranks alone; and slot 0 lies one entry after the start of
// each array, which is aligned to a huge page once the heap outgrows the
// caches (scratch_array.h). The descendants of s at depth d are then the
// aligned run of 2^d entries from 2^d (s + 1) - 1, so the sixteen ranks at
// depth four fill exactly one line (and their positions one more), which a
// sift down requests while it compares the children, four levels before it
// needs them. The split and the depth were chosen by timing words of 10^5
// to 10^7 code points (the figures are in the history of this file). A
// blocked layout (whole subtrees per line or page) was not tried: requested
// ahead, it would need about as many lines per level, since the path below
// a line is unknown until its ranks are compared.
//
// A pop's own entry lands at a random position of the word, so pop also
// requests the index entries of the likely next tops, and upcoming() lets
// the encoder do the same for its records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "walker/scratch_array.h"

namespace walker {

// Positions are 32-bit: the encoder refuses longer words as exhausted
// memory, and an entry then fits in eight bytes.
struct QueueEntry {
  std::uint32_t position;
  std::uint32_t rank;
};

class MergeQueue {
 public:
  // Empties the queue and makes room for positions 0 .. positions - 1.
  // Reuses the arrays of earlier words. A position holds at most one entry,
  // so the heap never outgrows `positions` slots.
  void reset(std::uint32_t positions) {
    size_ = 0;
    rank_storage_.reserve_discarding(std::size_t{positions} + 1);
    position_storage_.reserve_discarding(std::size_t{positions} + 1);
    slot_of_.reserve_discarding(positions);
    std::fill_n(slot_of_.data(), positions, kAbsent);
  }

  // Adds (position, rank), or, when the position already has an entry,
  // gives that entry the new rank and restores the heap from its slot: sift
  // up, then sift down from where it came to rest (which can only move it
  // when the sift up did not).
  void push(std::uint32_t position, std::uint32_t rank) {
    const std::uint32_t slot = slot_of_[position];
    if (slot != kAbsent) {
      if (sift_up(slot, {position, rank}) == slot) sift_down(slot, {position, rank});
      return;
    }
    sift_up(size_++, {position, rank});
  }

  // The entry of least rank, removed; the last slot's entry takes its place
  // and sinks. Nothing when the queue is empty.
  std::optional<QueueEntry> pop() {
    if (size_ == 0) return std::nullopt;
    const QueueEntry top{positions()[0], ranks()[0]};
    slot_of_[top.position] = kAbsent;
    if (--size_ > 0) sift_down(0, {positions()[size_], ranks()[size_]});
    for (const std::uint32_t next : upcoming()) __builtin_prefetch(slot_of_.data() + next);
    return top;
  }

  // The positions that the next pops are likeliest to return (those of the
  // top and its children), so that a caller can request what they will
  // touch while it handles the entry just popped: in a long word each pop
  // lands at a random position, whose lines are far from the caches.
  std::span<const std::uint32_t> upcoming() const { return {positions(), std::min<std::uint32_t>(size_, 3)}; }

 private:
  static constexpr std::uint32_t kAbsent = ~std::uint32_t{0};

  // Slot s is entry s + 1 of each storage (see the top).
  std::uint32_t* ranks() { return rank_storage_.data() + 1; }
  std::uint32_t* positions() { return position_storage_.data() + 1; }
  const std::uint32_t* positions() const { return position_storage_.data() + 1; }

  void place(std::uint32_t slot, QueueEntry entry) {
    ranks()[slot] = entry.rank;
    positions()[slot] = entry.position;
    slot_of_[entry.position] = slot;
  }

  void move(std::uint32_t from, std::uint32_t to) { place(to, {positions()[from], ranks()[from]}); }

  // The sifts carry `entry` from `slot` along its path, shifting the entries
  // it passes into the slot it leaves: the series of exchanges that the
  // rules describe, with half the stores. They return the slot where the
  // entry came to rest.
  std::uint32_t sift_up(std::uint32_t slot, QueueEntry entry) {
    const std::uint32_t* const rank = ranks();
    while (slot > 0) {
      const std::uint32_t parent = (slot - 1) / 2;
      if (!(entry.rank < rank[parent])) break;
      move(parent, slot);
      slot = parent;
    }
    place(slot, entry);
    return slot;
  }

  std::uint32_t sift_down(std::uint32_t slot, QueueEntry entry) {
    const std::uint32_t* const rank = ranks();
    const std::uint32_t* const position = positions();
    const std::size_t size = size_;  // a local: the index stores could alias the member
    for (;;) {
      const std::size_t left = 2 * std::size_t{slot} + 1;
      if (left >= size) break;
      if (const std::size_t depth4 = 16 * std::size_t{slot} + 15; depth4 < size) {
        __builtin_prefetch(rank + depth4);
        __builtin_prefetch(position + depth4);
      }
      std::size_t least = slot;
      std::uint32_t least_rank = entry.rank;
      if (rank[left] < least_rank) {
        least = left;
        least_rank = rank[left];
      }
      if (left + 1 < size && rank[left + 1] < least_rank) least = left + 1;
      if (least == slot) break;
      move(static_cast<std::uint32_t>(least), slot);
      slot = static_cast<std::uint32_t>(least);
    }
    place(slot, entry);
    return slot;
  }

  // The heap, split by field (see the top).
  ScratchArray<std::uint32_t> rank_storage_;      // ranks()[0, size_)
  ScratchArray<std::uint32_t> position_storage_;  // positions()[0, size_): the entries' positions
  std::uint32_t size_ = 0;
  ScratchArray<std::uint32_t> slot_of_;  // position -> slot, kAbsent when the position has no entry
};

}  // namespace walker
