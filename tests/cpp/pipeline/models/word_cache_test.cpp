// The word cache against a plain map of everything inserted: whatever it
// finds must be exactly the ids last kept for that piece, whatever it has
// pushed out meanwhile. Pieces are random bytes (zeros, 0xff, any length up
// to past the longest kept), so pieces that differ only in length, in a
// trailing zero byte or in one byte of a long key all take part, as do the
// shapes at the edges of a slot's room.
#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/models/word_cache.h"

namespace {

using models::WordCache;
using Ids = std::vector<std::uint32_t>;

constexpr std::uint64_t kModel = 0x5eed;

Ids ids_of(std::span<const std::uint32_t> found) { return Ids(found.begin(), found.end()); }

Ids some_ids(std::mt19937& random, std::size_t count) {
  Ids ids(count);
  for (std::uint32_t& id : ids) id = random() & 0x7fffffff;
  return ids;
}

// The front's ids for a short piece, probed as the piece loop probes it,
// with random bytes after the piece; empty when the front misses.
Ids front_ids(const WordCache& cache, const std::string& piece, std::mt19937& random) {
  std::string padded = piece;
  for (std::size_t i = 0; i < WordCache::kFrontReadPast; ++i) padded += static_cast<char>(random());
  const WordCache::FrontIds* found = WordCache::Front::find(cache.front().locate(padded.data(), piece.size()));
  return found ? Ids(found->ids, found->ids + found->count) : Ids();
}

// A piece found right after it was kept gives its ids back, for every
// length and id count around the bounds of the front, of a slot behind it
// (its bytes and ids share 56 bytes) and of the long slots; a piece past
// the longest kept is never kept.
TEST(WordCache, EveryShapeIsFoundRightAfterItIsKept) {
  const std::size_t kLengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 24, 30, 31, 48, 52, 53, 200,
                                  WordCache::kMaxLongPiece, WordCache::kMaxLongPiece + 1};
  const std::size_t kCounts[] = {1, 2, 3, 4, 6, 7, 10, 12, 13, 14, 40};
  std::mt19937 random(7);
  WordCache cache;
  cache.prepare(kModel);
  for (const std::size_t length : kLengths) {
    for (const std::size_t count : kCounts) {
      std::string piece(length, '\0');
      for (char& c : piece) c = static_cast<char>(random());
      const Ids ids = some_ids(random, count);
      EXPECT_TRUE(cache.find(piece).empty()) << length << " bytes, " << count << " ids";
      cache.insert(piece, ids);
      const Ids expected = length > WordCache::kMaxLongPiece ? Ids() : ids;
      EXPECT_EQ(ids_of(cache.find(piece)), expected) << length << " bytes, " << count << " ids";
      if (length <= WordCache::kFrontPiece) {
        EXPECT_EQ(front_ids(cache, piece, random), count <= WordCache::kFrontIds ? ids : Ids())
            << length << " bytes, " << count << " ids, in the front";
      }
    }
  }
}

// Many more pieces than the cache holds, drawn with a skew (a few pieces
// often, most rarely) as words are, each kept after a miss with the ids it
// always has (as a model gives them): every hit agrees with the plain map,
// before and after the sets behind the front grow, and pieces that differ
// from a kept one only by a trailing zero byte or a shorter length stay
// apart.
TEST(WordCache, HitsAreWhatWasKept) {
  std::mt19937 random(19);
  std::vector<std::string> pool;
  for (std::size_t i = 0; i < 200000; ++i) {
    const unsigned shape = random() % 16;
    std::size_t length = shape < 10 ? 1 + random() % 15 : shape < 14 ? 16 + random() % 40 : 1 + random() % 300;
    std::string piece(length, '\0');
    for (char& c : piece) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
    pool.push_back(piece);
    if (i % 7 == 0) pool.push_back(piece + '\0');
    if (i % 11 == 0 && length > 1) pool.push_back(piece.substr(0, length - 1));
  }
  std::unordered_map<std::string, Ids> kept;
  WordCache cache;
  cache.prepare(kModel);
  std::size_t hits = 0;
  for (std::size_t step = 0; step < 800000; ++step) {
    const double skew = std::uniform_real_distribution<double>(0, 1)(random);
    const std::string& piece = pool[static_cast<std::size_t>(skew * skew * skew * static_cast<double>(pool.size()))];
    if (piece.size() <= WordCache::kFrontPiece) {
      const Ids in_front = front_ids(cache, piece, random);
      if (!in_front.empty()) ASSERT_EQ(in_front, kept.at(piece)) << "step " << step << ", in the front";
    }
    const Ids found = ids_of(cache.find(piece));
    auto [entry, fresh] = kept.try_emplace(piece);
    if (fresh) entry->second = some_ids(random, 1 + random() % (random() % 8 == 0 ? 20 : 4));
    if (found.empty()) {
      cache.insert(piece, entry->second);
    } else {
      ++hits;
      ASSERT_EQ(found, entry->second) << "step " << step;
    }
  }
  EXPECT_GT(hits, 0u);
}

// Distinct pieces past the count at which the sets behind the front grow,
// each kept once: the pieces kept before the growth are still there after
// it (most of them: sets that filled pushed some out), with their ids.
// Pieces of 16 to 40 bytes with up to three ids: past the front, within a set.
TEST(WordCache, PiecesKeptBeforeTheSetsGrowStayKept) {
  std::mt19937 random(23);
  std::vector<std::pair<std::string, Ids>> pieces;
  WordCache cache;
  cache.prepare(kModel);
  for (std::size_t i = 0; i < 40000; ++i) {
    std::string piece(16 + random() % 25, '\0');
    for (char& c : piece) c = static_cast<char>(random());
    pieces.emplace_back(piece, some_ids(random, 1 + random() % 3));
    cache.insert(pieces.back().first, pieces.back().second);
  }
  std::size_t found = 0;
  for (std::size_t i = 0; i < 30000; ++i) {
    const Ids ids = ids_of(cache.find(pieces[i].first));
    if (ids.empty()) continue;
    ++found;
    ASSERT_EQ(ids, pieces[i].second) << "piece " << i;
  }
  EXPECT_GT(found, 30000u / 2);
}

// When the cache grows, the front keeps what it held: every short piece
// the front held before the insert that grows it (but the one that insert
// pushed out) is still found there, with its ids.
TEST(WordCache, TheFrontKeepsItsPiecesWhenItGrows) {
  std::mt19937 random(23);
  WordCache cache;
  cache.prepare(kModel);
  std::vector<std::pair<std::string, Ids>> kept;
  std::unordered_set<std::string> drawn;
  const auto keep_one = [&] {
    std::string piece(1 + random() % WordCache::kFrontPiece, '\0');
    for (char& c : piece) c = static_cast<char>(random());
    if (!drawn.insert(piece).second) return;
    Ids ids = some_ids(random, 1 + random() % WordCache::kFrontIds);
    cache.insert(piece, ids);
    kept.emplace_back(std::move(piece), std::move(ids));
  };
  while (kept.size() + 1 < WordCache::kKeptBeforeGrowth) keep_one();
  std::vector<std::size_t> in_front;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!front_ids(cache, kept[i].first, random).empty()) in_front.push_back(i);
  }
  ASSERT_GT(in_front.size(), 4000u);
  while (kept.size() < WordCache::kKeptBeforeGrowth) keep_one();
  EXPECT_EQ(front_ids(cache, kept.back().first, random), kept.back().second);
  std::size_t lost = 0;
  for (const std::size_t i : in_front) {
    const Ids found = front_ids(cache, kept[i].first, random);
    if (found.empty()) ++lost;
    else EXPECT_EQ(found, kept[i].second) << kept[i].first;
  }
  EXPECT_LE(lost, 1u);
}

// Prepared for another model the cache is empty, and so it stays when
// prepared for the first one again; a moved cache keeps its pieces and
// leaves an empty one behind.
TEST(WordCache, AnotherModelOrAMoveLeavesNothingBehind) {
  const std::string pieces[] = {"a", " the", std::string(40, ' '), std::string(100, 'x')};
  const Ids ids = {1, 2, 3, 4, 5, 6, 7};
  WordCache cache;
  cache.prepare(kModel);
  for (const std::string& piece : pieces) cache.insert(piece, ids);
  WordCache moved(std::move(cache));
  moved.prepare(kModel);
  cache.prepare(kModel);
  for (const std::string& piece : pieces) {
    EXPECT_EQ(ids_of(moved.find(piece)), ids) << piece;
    EXPECT_TRUE(cache.find(piece).empty()) << piece;
  }
  moved.prepare(kModel + 1);
  moved.prepare(kModel);
  for (const std::string& piece : pieces) EXPECT_TRUE(moved.find(piece).empty()) << piece;
}

}  // namespace
