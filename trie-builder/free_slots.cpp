#include "trie-builder/free_slots.h"

#include <bit>

namespace trie_builder {
namespace {

void set_bit(std::vector<std::uint64_t>& level, std::size_t index) {
  if (index / 64 >= level.size()) level.resize(index / 64 + 1, 0);
  level[index / 64] |= std::uint64_t{1} << (index % 64);
}

// The bits of `word` from bit `from` on.
std::uint64_t from_bit(std::uint64_t word, std::size_t from) { return from < 64 ? word >> from << from : 0; }

}  // namespace

FreeSlots::FreeSlots(std::size_t length) { extend(length); }

void FreeSlots::extend(std::size_t length) {
  if (length > length_) length_ = length;
  const std::size_t words = (length_ + kWindowReach) / 64 + 2;
  for (std::size_t w = bits_.size(); w < words; ++w) {
    bits_.push_back(~std::uint64_t{0});
    set_bit(words_, w);
    set_bit(blocks_, w / 64);
  }
}

void FreeSlots::clear_summaries(std::size_t w) {
  words_[w / 64] &= ~(std::uint64_t{1} << (w % 64));
  if (words_[w / 64] != 0) return;
  blocks_[w / 4096] &= ~(std::uint64_t{1} << (w / 64 % 64));
}

// The next word with a free slot, found through the summary levels; bits_
// always ends in free words, so the search ends there.
std::uint32_t FreeSlots::first_free_after_word(std::size_t w) const {
  std::size_t i = (w + 1) / 64;  // the words_ entry of word w + 1
  std::uint64_t found = from_bit(words_[i], (w + 1) % 64);
  if (found == 0) {
    std::size_t j = (i + 1) / 64;  // the blocks_ entry of words_ entry i + 1
    std::uint64_t block = from_bit(blocks_[j], (i + 1) % 64);
    while (block == 0) block = blocks_[++j];
    i = 64 * j + std::countr_zero(block);
    found = words_[i];
  }
  w = 64 * i + std::countr_zero(found);
  return static_cast<std::uint32_t>(64 * w + std::countr_zero(bits_[w]));
}

}  // namespace trie_builder
