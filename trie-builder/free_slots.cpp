#include "trie-builder/free_slots.h"

namespace trie_builder {

FreeSlots::FreeSlots(std::size_t length) { extend(length); }

void FreeSlots::extend(std::size_t length) {
  for (std::size_t slot = next_.size(); slot <= length; ++slot) {
    next_.push_back(static_cast<std::uint32_t>(slot));
  }
  bits_.resize((next_.size() + kWindowReach) / 64 + 2, ~std::uint64_t{0});
}

void FreeSlots::occupy(std::uint32_t slot) {
  if (slot + std::size_t{1} >= next_.size()) extend(slot + std::size_t{1});
  next_[slot] = slot + 1;
  bits_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
}

// Path halving: every slot passed on the way points two steps further
// afterwards, in the one pass that finds the answer.
std::uint32_t FreeSlots::first_free_from(std::uint32_t slot) {
  if (slot >= next_.size()) return slot;
  while (next_[slot] != slot) {
    const std::uint32_t up = next_[next_[slot]];
    next_[slot] = up;
    slot = up;
  }
  return slot;
}

}  // namespace trie_builder
