// U64Map against std::unordered_map, on tables that start small and grow
// past the size from which their slots are a huge-page mapping, and on one
// sized for that many entries from the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <utility>

#include "walker/u64_map.h"

namespace walker {
namespace {

// Keys from a small range, so that many are assigned again, and from the
// whole range (but the empty key), so that slots collide at random.
void check_against_plain_map(U64Map<std::uint32_t> map, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::unordered_map<std::uint64_t, std::uint32_t> plain;
  for (std::uint32_t i = 0; i < 300000; ++i) {
    const std::uint64_t key = i % 3 == 0 ? rng() % 50000 : rng() % U64Map<std::uint32_t>::kEmptyKey;
    map.insert_or_assign(key, i);
    plain[key] = i;
  }
  const U64Map<std::uint32_t> moved = std::move(map);
  ASSERT_EQ(moved.size(), plain.size());
  for (const auto& [key, value] : plain) {
    const std::uint32_t* found = moved.find(key);
    ASSERT_NE(found, nullptr) << key;
    ASSERT_EQ(*found, value) << key;
  }
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t key = rng();
    ASSERT_EQ(moved.find(key) != nullptr, plain.contains(key)) << key;
  }
  EXPECT_EQ(moved.find(U64Map<std::uint32_t>::kEmptyKey), nullptr);
}

TEST(U64Map, GrownTableMatchesPlainMap) { check_against_plain_map(U64Map<std::uint32_t>(), 1); }

TEST(U64Map, TableSizedUpFrontMatchesPlainMap) { check_against_plain_map(U64Map<std::uint32_t>(300000), 2); }

}  // namespace
}  // namespace walker
