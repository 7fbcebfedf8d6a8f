// FlatStringMap against std::unordered_map on random operations, with the
// project's seeded hash and with hashes that collide on purpose (so probing
// past equal tags and wrapping around the table are exercised).
#include "vocab-ir/flat_string_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vocab-ir/seeded_hash.h"

namespace {

// Every key lands in one of `buckets` positions with one of `buckets` tags,
// so equal tags of different keys are the rule, not the exception.
struct CollidingHash {
  // With 3 there are only three different hash values in all; with 1, every key hashes to 0.
  std::uint64_t buckets = 3;
  std::uint64_t operator()(std::string_view key) const {
    const std::uint64_t h = vocab_ir::hash_bytes(key, 7) % buckets;
    // Writes the same small number into the low bits and again 40 bits higher, so keys that
    // collide in one part of the hash collide in the other as well.
    return h | (h << 40);
  }
};

// Short keys over a small alphabet, NUL included, so repeats are frequent.
std::string random_key(std::mt19937_64& rng) {
  static constexpr char kAlphabet[] = {'a', 'b', '\0', '\xc3', '\xa9', ' '};
  // Lengths run from 0 to 3 over six letters, which allows 1 + 6 + 36 + 216 = 259 different keys.
  // Thousands of steps therefore hit existing keys most of the time.
  std::string key(rng() % 4, ' ');
  for (char& c : key) c = kAlphabet[rng() % sizeof kAlphabet];
  return key;
}

template <class Map>
void expect_same(const Map& map, const std::unordered_map<std::string, std::uint32_t>& model) {
  ASSERT_EQ(map.size(), model.size());
  EXPECT_EQ(map.empty(), model.empty());
  std::map<std::string, std::uint32_t> seen;
  // The emplace fails if iteration hands out a key twice, which a comparison of the finished maps
  // would not show.
  for (const auto& [key, value] : map) EXPECT_TRUE(seen.emplace(std::string(key), value).second) << key;
  // Both sides are copied into ordered maps, because the two containers iterate in different
  // orders.
  const std::map<std::string, std::uint32_t> expected(model.begin(), model.end());
  EXPECT_EQ(seen, expected);
  std::size_t key_bytes = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    // Entries are numbered from 0 to size - 1 without gaps, and index_of is the inverse of key_at.
    EXPECT_EQ(map.index_of(map.key_at(i)), i);
    EXPECT_EQ(map.value_at(i), model.at(std::string(map.key_at(i))));
    key_bytes += map.key_at(i).size();
  }
  // Each stored key counts once with its full length, NUL bytes included.
  EXPECT_EQ(map.key_bytes(), key_bytes);
}

// One random operation on both maps, checking what each returns.
template <class Map>
void random_step(std::mt19937_64& rng, Map& map, std::unordered_map<std::string, std::uint32_t>& model) {
  const std::string key = random_key(rng);
  const auto value = static_cast<std::uint32_t>(rng());
  // Looked up before the operation. Only the cases that leave the model unchanged read it, since
  // an insertion could invalidate the iterator.
  const auto expected = model.find(key);
  switch (rng() % 6) {
    case 0: {
      const auto [it, inserted] = map.emplace(key, value);
      EXPECT_EQ(inserted, model.emplace(key, value).second);
      EXPECT_EQ(it->first, key);
      // For a key that is already there, emplace must keep the old value, so the comparison is
      // with the model and not with the new value.
      EXPECT_EQ(it->second, model.at(key));
      break;
    }
    case 1: {
      const auto [it, inserted] = map.insert_or_assign(key, value);
      EXPECT_EQ(inserted, model.insert_or_assign(key, value).second);
      EXPECT_EQ(it->second, value);
      break;
    }
    // An absent key has to start at 0 before the addition. Sums that overflow wrap around in the
    // same way on both sides.
    case 2: map[key] += value; model[key] += value; break;
    case 3: {
      const auto found = map.find(key);
      ASSERT_EQ(found == map.end(), expected == model.end()) << key;
      if (found != map.end()) EXPECT_EQ((*found).second, expected->second);
      EXPECT_EQ(map.contains(key), expected != model.end());
      break;
    }
    case 4: EXPECT_EQ(map.index_of(key) == Map::kNoIndex, expected == model.end()); break;
    // The results are not compared here; a wrong insertion shows up in a later step or in
    // expect_same.
    default: map.insert({key, value}); model.insert({key, value}); break;
  }
}

template <class Map>
void run_random_operations(std::uint64_t seed, Map map) {
  std::mt19937_64 rng(seed);
  std::unordered_map<std::string, std::uint32_t> model;
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 3000; ++step) random_step(rng, map, model);
    expect_same(map, model);
    const Map copy = map;
    EXPECT_TRUE(copy == map);
    map.clear();
    model.clear();
    expect_same(map, model);
  }
}

TEST(FlatStringMap, RandomOperationsMatchUnorderedMap) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    run_random_operations(seed, vocab_ir::StringMap<std::uint32_t>());
    // Room for 5000 is more than the 259 possible keys, so this run differs from the one above,
    // which starts without a reservation.
    run_random_operations(seed, vocab_ir::StringMap<std::uint32_t>(5000));
  }
}

TEST(FlatStringMap, CollidingHashesStillFindEveryKey) {
  // One bucket makes every lookup probe past all other keys, three mix long runs with a few tags,
  // and a thousand leave collisions rarer.
  for (std::uint64_t buckets : {1, 3, 1000}) {
    run_random_operations(buckets, vocab_ir::FlatStringMap<std::uint32_t, CollidingHash>(0, CollidingHash{buckets}));
  }
}

TEST(FlatStringMap, GrowsPastEveryReservation) {
  // The reservation is a hint and not a limit: 100000 keys must fit after asking for 3.
  vocab_ir::StringMap<std::uint32_t> map(3);
  for (std::uint32_t i = 0; i < 100000; ++i) map.emplace(std::to_string(i), i);
  ASSERT_EQ(map.size(), 100000u);
  for (std::uint32_t i = 0; i < 100000; i += 7) EXPECT_EQ(map.at(std::to_string(i)), i);
  EXPECT_FALSE(map.contains("100000"));
  EXPECT_FALSE(map.contains(""));
  std::size_t visited = 0;
  for (const auto& entry : map) visited += entry.first.size() > 0;
  EXPECT_EQ(visited, 100000u);
}

// Bulk loading against insert_or_assign of the same entries in the same
// order: the same numbering, values and lookups, whether keys repeat (the
// entries then go in again) or not, and with colliding hashes.
template <class Map>
void expect_bulk_load_like_inserts(const std::vector<std::pair<std::string, std::uint32_t>>& entries, Map bulk,
                                   Map inserted) {
  for (const auto& [key, value] : entries) {
    bulk.append(key, value);
    inserted.insert_or_assign(key, value);
  }
  // Lookups and sizes are compared only after this call, when repeated keys must have become one
  // entry. Appending a=1, b=2, a=3 has to leave two entries, with a holding 3.
  bulk.index_appended();
  ASSERT_EQ(bulk.size(), inserted.size());
  for (std::size_t i = 0; i < bulk.size(); ++i) {
    ASSERT_EQ(bulk.key_at(i), inserted.key_at(i)) << i;
    EXPECT_EQ(bulk.value_at(i), inserted.value_at(i)) << i;
    EXPECT_EQ(bulk.index_of(bulk.key_at(i)), i);
  }
  EXPECT_TRUE(bulk == inserted);
  EXPECT_EQ(bulk.key_bytes(), inserted.key_bytes());
  std::size_t visited = 0;
  for (const auto& entry : bulk) visited += bulk.index_of(entry.first) != Map::kNoIndex;
  EXPECT_EQ(visited, bulk.size());
  EXPECT_FALSE(bulk.contains("not a key"));
  bulk.insert_or_assign("added later", 1);  // an indexed map takes ordinary inserts
  EXPECT_EQ(bulk.at("added later"), 1u);
}

TEST(FlatStringMap, BulkLoadMatchesInserts) {
  std::mt19937_64 rng(5);
  // Zero checks that indexing an empty load works. At 3000, the random keys must repeat many
  // times, while the "token" keys stay distinct at every count.
  for (const std::size_t count : {0, 1, 7, 8, 100, 3000}) {
    std::vector<std::pair<std::string, std::uint32_t>> repeating;
    std::vector<std::pair<std::string, std::uint32_t>> distinct;
    for (std::size_t i = 0; i < count; ++i) {
      repeating.emplace_back(random_key(rng), static_cast<std::uint32_t>(rng()));
      distinct.emplace_back("token" + std::to_string(i), static_cast<std::uint32_t>(i));
    }
    for (const auto* entries : {&repeating, &distinct}) {
      using Seeded = vocab_ir::StringMap<std::uint32_t>;
      expect_bulk_load_like_inserts(*entries, Seeded(), Seeded());
      using Colliding = vocab_ir::FlatStringMap<std::uint32_t, CollidingHash>;
      expect_bulk_load_like_inserts(*entries, Colliding(0, CollidingHash{3}), Colliding(0, CollidingHash{3}));
    }
  }
}

TEST(FlatStringMap, KeysDifferingOnlyAfterNulOrInLengthAreDistinct) {
  using namespace std::string_literals;
  // The s suffix keeps NUL bytes and what follows them. As plain literals, "a\0" and "a\0b" would
  // both shrink to "a".
  vocab_ir::StringMap<std::uint32_t> map = {{"", 1}, {"a"s, 2}, {"a\0"s, 3}, {"a\0b"s, 4}, {"\0"s, 5}};
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.at(""), 1u);
  EXPECT_EQ(map.at("a\0"s), 3u);
  EXPECT_EQ(map.at("a\0b"s), 4u);
  EXPECT_EQ(map.at("\0"s), 5u);
  // Agrees with a stored key in length and in the bytes up to and including the NUL, so only a
  // comparison of every byte can reject it.
  EXPECT_FALSE(map.contains("a\0c"s));
}

TEST(FlatStringMap, EqualityIgnoresSeedAndOrder) {
  vocab_ir::StringMap<std::uint32_t> a(0, vocab_ir::SeededHash{1});
  vocab_ir::StringMap<std::uint32_t> b(0, vocab_ir::SeededHash{2});
  for (std::uint32_t i = 0; i < 50; ++i) a.emplace(std::to_string(i), i);
  // The test comes before the decrement, so the unsigned counter covers 49 down to 0 and stops
  // without wrapping into the body.
  for (std::uint32_t i = 50; i-- > 0;) b.emplace(std::to_string(i), i);
  EXPECT_TRUE(a == b);
  b["7"] = 8;
  EXPECT_FALSE(a == b);
  // Puts the value back, so that the next inequality is due to the additional key alone.
  b["7"] = 7;
  b["x"] = 0;
  EXPECT_FALSE(a == b);
}

}  // namespace
