// FreeSlots: the free slots of the arrays being flattened, in a form that
// makes the exact first-fit base search fast.
//
// Slots only ever go from free to occupied. A bitset of free slots answers
// "which of the 64 slots from x are free" in two word reads, so a state's
// children can be tested against 64 bases at once. Two summary levels above
// it (a bit per word that has a free slot, and a bit per 64 such words)
// answer "the first free slot at or after x" in a few word reads however
// long the occupied stretch after x, which jumps over the crowded front of
// the arrays. Testing bases one by one from 1, as a plain first fit does,
// costs the length of the crowded front for every state; on a vocabulary of
// 250,000 tokens that is minutes. A disjoint-set forest over the slots
// answers the same question but walks a chain of dependent
// loads through the slots occupied since the last query, and keeps 32 bits
// per slot where the levels keep about one.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace trie_builder {

class FreeSlots {
 public:
  explicit FreeSlots(std::size_t length);

  // Makes slots up to `length` known, all free. Never shrinks. Slots at or
  // past the known length count as free: the arrays only grow by free slots.
  void extend(std::size_t length);
  // Inline, as is the first look of first_free_from: the layout calls them
  // once per slot and once per state, and mostly nothing else is done.
  void occupy(std::uint32_t slot) {
    if (slot + std::size_t{1} > length_) extend(slot + std::size_t{1});
    const std::size_t w = slot / 64;
    bits_[w] &= ~(std::uint64_t{1} << (slot % 64));
    if (bits_[w] == 0) clear_summaries(w);
  }
  // The lowest free slot >= `slot`.
  std::uint32_t first_free_from(std::uint32_t slot) const {
    const std::size_t w = slot / 64;
    if (w >= bits_.size()) return slot;
    if (const std::uint64_t here = bits_[w] >> (slot % 64)) return slot + static_cast<std::uint32_t>(std::countr_zero(here));
    return first_free_after_word(w);
  }
  // Bit i is set when slot `slot` + i is free, for i in [0, 64). `slot`
  // may lie up to kWindowReach past the known length.
  std::uint64_t free_window(std::uint64_t slot) const {
    const std::uint64_t word = slot / 64;
    const unsigned shift = slot % 64;
    if (shift == 0) return bits_[word];
    return (bits_[word] >> shift) | (bits_[word + 1] << (64 - shift));
  }

  static constexpr std::size_t kWindowReach = 512;  // a byte, plus a search step, plus slack

 private:
  // Word w has just filled up.
  void clear_summaries(std::size_t w);
  // The lowest free slot in a word after word w.
  std::uint32_t first_free_after_word(std::size_t w) const;

  std::size_t length_ = 0;             // known slots
  std::vector<std::uint64_t> bits_;    // bit set = free; runs kWindowReach + 128 slots past the end
  std::vector<std::uint64_t> words_;   // bit w % 64 of words_[w / 64] set = bits_[w] has a free slot
  std::vector<std::uint64_t> blocks_;  // bit i % 64 of blocks_[i / 64] set = words_[i] is not 0
};

}  // namespace trie_builder
