// U64Map: a hash table keyed by 64-bit integers, for the lookups in the BPE
// merge loop.
//
// Open addressing (vocab-ir/open_addressing.h) over slots of key and value,
// never more than three quarters full. The all-ones key marks an empty slot and cannot be
// stored. Hashed with the process seed, like every map of the project.
// Chosen over std::unordered_map because a lookup is one multiply and
// usually one cache line, with no node to chase.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vocab-ir/open_addressing.h"
#include "vocab-ir/seeded_hash.h"
#include "walker/scratch_array.h"

namespace walker {

template <class Value>
class U64Map {
 public:
  static constexpr std::uint64_t kEmptyKey = ~std::uint64_t{0};

  explicit U64Map(std::size_t expected_entries = 0) { reset(capacity_for(expected_entries)); }

  // Stores `value` under `key` (anything but kEmptyKey), replacing the value
  // stored earlier under the same key.
  void insert_or_assign(std::uint64_t key, Value value) {
    std::size_t i = slot_index(key);
    if (slots_[i].key == kEmptyKey) {
      if (!vocab_ir::open_addressing::fits(size_ + 1, mask_ + 1, kLoad)) {
        grow();
        i = slot_index(key);
      }
      slots_[i].key = key;
      ++size_;
    }
    slots_[i].value = value;
  }

  // The value stored under `key`, or nullptr. Any key may be asked for;
  // kEmptyKey is never found.
  const Value* find(std::uint64_t key) const {
    const Slot& slot = slots_[slot_index(key)];
    return slot.key == kEmptyKey ? nullptr : &slot.value;
  }

  // Cache hint for a find(key) soon after; never changes a result. Lets a
  // caller overlap the memory latency of several independent lookups.
  void prefetch(std::uint64_t key) const {
    __builtin_prefetch(slots_.data() + (vocab_ir::hash_u64(key, seed_) & mask_), 0, 3);
  }

  std::size_t size() const { return size_; }

  // Calls visit(key, value) for every entry, in slot order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : std::span(slots_.data(), mask_ + 1)) {
      if (slot.key != kEmptyKey) visit(slot.key, slot.value);
    }
  }

 private:
  struct Slot {
    std::uint64_t key;
    Value value;
  };

  static constexpr vocab_ir::open_addressing::Load kLoad = {3, 4};
  static std::size_t capacity_for(std::size_t entries) { return vocab_ir::open_addressing::capacity_for(entries, kLoad); }

  static bool is_empty(const Slot& slot) { return slot.key == kEmptyKey; }
  std::size_t home_of(std::uint64_t key) const { return vocab_ir::hash_u64(key, seed_); }

  // The slot holding `key`, or the empty slot where it would go (for
  // kEmptyKey itself, an empty slot).
  std::size_t slot_index(std::uint64_t key) const {
    return vocab_ir::open_addressing::probe(slots_.data(), mask_, home_of(key),
                                            [key](const Slot& slot) { return is_empty(slot) || slot.key == key; });
  }

  // An empty table of `capacity` slots (a power of two).
  void reset(std::size_t capacity) {
    slots_.reserve_discarding(capacity);
    std::fill_n(slots_.data(), capacity, Slot{kEmptyKey, Value{}});
    mask_ = capacity - 1;
  }

  void grow() {
    const ScratchArray<Slot> old = std::exchange(slots_, ScratchArray<Slot>());
    const std::size_t old_capacity = mask_ + 1;
    reset(old_capacity * 2);
    vocab_ir::open_addressing::move_slots(std::span<const Slot>(old.data(), old_capacity), slots_.data(), mask_,
                                          is_empty, [this](const Slot& slot) { return home_of(slot.key); });
  }

  // The merge table of a large vocabulary is 2 MiB, written whole when it is
  // made and read at random by every lookup. From that size on ScratchArray
  // makes it a huge-page mapping of its own: one page fault instead of 512
  // at each load, and one TLB entry. A power of two of 16-byte slots fills
  // its huge pages exactly, so this costs no memory.
  ScratchArray<Slot> slots_;
  std::size_t mask_ = 0;  // the slot count, a power of two, less one
  std::size_t size_ = 0;
  std::uint64_t seed_ = vocab_ir::process_seed();
};

}  // namespace walker
