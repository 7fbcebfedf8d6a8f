// ScratchArray: the queue's layout counts on large arrays starting at a
// huge page (so at a cache line), and the encoder on an array that already
// has room being kept as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>

#include "walker/scratch_array.h"

namespace walker {
namespace {

TEST(ScratchArray, LargeArrayStartsAtAHugePageAndHoldsItsCapacity) {
  ScratchArray<std::uint32_t> array;
  const std::size_t count = detail::kHugeFrom / sizeof(std::uint32_t) + 3;
  array.reserve_discarding(count);
  ASSERT_GE(array.capacity(), count);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % trie_builder::kTransparentHugePage, 0u);
  std::iota(array.data(), array.data() + array.capacity(), std::uint32_t{0});
  ScratchArray<std::uint32_t> moved = std::move(array);
  EXPECT_EQ(moved[count - 1], count - 1);
  EXPECT_EQ(moved[moved.capacity() - 1], moved.capacity() - 1);
}

TEST(ScratchArray, RoomToSpareKeepsTheArrayAndGrowthDoubles) {
  ScratchArray<std::uint64_t> array;
  array.reserve_discarding(10);
  ASSERT_GE(array.capacity(), 10u);
  array[9] = 42;
  const std::uint64_t* before = array.data();
  array.reserve_discarding(array.capacity());
  EXPECT_EQ(array.data(), before);
  EXPECT_EQ(array[9], 42u);
  const std::size_t old_capacity = array.capacity();
  array.reserve_discarding(old_capacity + 1);
  EXPECT_GE(array.capacity(), 2 * old_capacity);
}

}  // namespace
}  // namespace walker
