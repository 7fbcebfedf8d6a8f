// FreeSlots against a plain array of flags: the first free slot at or after
// any point and the 64-slot windows, while slots fill in runs that cross
// words and whole summary blocks, and past the length known at the start.
#include "trie-builder/free_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using trie_builder::FreeSlots;

std::uint32_t plain_first_free(const std::vector<bool>& occupied, std::uint32_t from) {
  while (from < occupied.size() && occupied[from]) ++from;
  return from;
}

std::uint64_t plain_window(const std::vector<bool>& occupied, std::uint64_t from) {
  std::uint64_t window = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (from + i >= occupied.size() || !occupied[from + i]) window |= std::uint64_t{1} << i;
  }
  return window;
}

TEST(FreeSlots, AgreesWithAPlainArrayWhileRunsFill) {
  std::mt19937 random(7);
  FreeSlots free(1000);
  std::vector<bool> occupied;
  // Runs of up to 20,000 slots fill whole summary blocks (4,096 words each);
  // the gaps between them leave single free slots and longer holes.
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t start = random() % (occupied.size() + 2000);
    const std::uint32_t run = random() % 3 == 0 ? random() % 20000 : random() % 70;
    for (std::uint32_t slot = start; slot < start + run; ++slot) {
      if (slot >= occupied.size()) occupied.resize(slot + 1, false);
      if (!occupied[slot]) free.occupy(slot);
      occupied[slot] = true;
    }
    for (int probe = 0; probe < 200; ++probe) {
      const std::uint32_t from = random() % (occupied.size() + 100);
      ASSERT_EQ(free.first_free_from(from), plain_first_free(occupied, from)) << "from " << from;
      ASSERT_EQ(free.free_window(from), plain_window(occupied, from)) << "from " << from;
    }
  }
}

TEST(FreeSlots, AFullPrefixLeadsPastItsEnd) {
  FreeSlots free(64);
  for (std::uint32_t slot = 0; slot < 300000; ++slot) free.occupy(slot);
  EXPECT_EQ(free.first_free_from(0), 300000u);
  EXPECT_EQ(free.first_free_from(299999), 300000u);
  EXPECT_EQ(free.first_free_from(400000), 400000u);
  free.extend(500000);
  EXPECT_EQ(free.first_free_from(12345), 300000u);
}

}  // namespace
