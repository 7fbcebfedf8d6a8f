// The open addressing of every hash table of the project: the string map
// (vocab-ir/flat_string_map.h), the BPE merge table (walker/u64_map.h) and
// the word cache of one encode call (walker/word_cache.h).
//
// A table is a power of two of slots; a key's home slot comes from its hash,
// and a probe walks from there one slot at a time, wrapping around, until a
// slot holds the key or is empty. A load bound keeps empty slots on every
// walk's way, so each ends within a few steps, and a table that reaches its
// bound moves its slots into one twice its size. Each table keeps its own
// slot layout (what marks a slot empty, what of the hash it keeps), so the
// three share the walk and the growth, not the slots.
#pragma once

#include <cstddef>
#include <span>

namespace vocab_ir::open_addressing {

// The most a table is filled: entries <= slots * numerator / denominator.
struct Load {
  std::size_t numerator;
  std::size_t denominator;
};

constexpr bool fits(std::size_t entries, std::size_t slots, Load load) {
  return entries * load.denominator <= slots * load.numerator;
}

// The smallest power of two, at least `least` (a power of two), that takes
// `entries` within `load`.
constexpr std::size_t capacity_for(std::size_t entries, Load load, std::size_t least = 8) {
  std::size_t slots = least;
  while (!fits(entries, slots, load)) slots *= 2;
  return slots;
}

// The first slot from `home` on, wrapping, for which `stop` holds (the
// slot holding the key sought, or an empty one); `mask` is the slot count
// less one. The load bound keeps an empty slot, so the walk ends.
template <class Slot, class Stop>
[[gnu::always_inline]] inline std::size_t probe(const Slot* slots, std::size_t mask, std::size_t home, Stop&& stop) {
  for (std::size_t i = home & mask;; i = (i + 1) & mask) {
    if (stop(slots[i])) return i;
  }
}

// Puts every occupied slot of `old` on the first empty slot from its home
// in `slots` (mask + 1 slots, all empty, more than `old` holds).
template <class Slot, class IsEmpty, class Home>
void move_slots(std::span<const Slot> old, Slot* slots, std::size_t mask, IsEmpty&& is_empty, Home&& home) {
  for (const Slot& slot : old) {
    if (!is_empty(slot)) slots[probe(slots, mask, home(slot), is_empty)] = slot;
  }
}

}  // namespace vocab_ir::open_addressing
