// encode_pieces against encode_piece one piece at a time: runs of pieces
// (of every length from one byte to past the front's bound, with one id or
// many, hits and misses, two models in turn through one Scratch) give the
// same ids, whatever the bytes after the last piece, and a piece that fails
// leaves the ids of the pieces before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "pipeline/models/encode_pieces.h"
#include "support/decoded_model.h"

namespace {

using Ids = std::vector<std::uint32_t>;

using model_support::decoded;

// Pieces laid out as the pre-tokenizer lays them out, followed by padding
// that is not zero, so that a probe reading past a piece must mask it off.
struct PieceRun {
  std::string bytes;
  std::vector<std::uint32_t> ends;
  void add(const std::string& piece) {
    bytes += piece;
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
  }
  std::string padded() const { return bytes + std::string(models::kPiecePadding, 'a'); }
};

TEST(EncodePieces, RunsGiveWhatPiecesGiveOneByOne) {
  // '?' is no token: each one is an unknown of its own, so a piece of
  // question marks has as many ids as bytes.
  const models::Model bpe = decoded(
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "aa": 3, "<unk>": 4}, "merges": ["a b", "a a"],
          "unk_token": "<unk>"}})");
  const models::Model unigram = decoded(
      R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["b", -2.0], ["ab", -1.5]], "unk_id": 0}})");
  std::vector<std::string> pool;
  unsigned state = 3;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (std::size_t length = 1; length <= 60; ++length) {
    for (int variant = 0; variant < 4; ++variant) {
      const std::string letters = variant == 3 ? "?" : "ab?";
      std::string piece;
      for (std::size_t i = 0; i < length; ++i) piece += letters[next() % letters.size()];
      pool.push_back(piece);
    }
  }
  models::Scratch shared;
  for (int round = 0; round < 12; ++round) {
    const models::Model& model = round % 4 == 3 ? unigram : bpe;
    PieceRun run;
    Ids expected{9, 9};  // what the output held before
    models::Scratch alone;
    for (int k = 0; k < 3000; ++k) {
      // Short pieces most often, as in text, so that most are front hits.
      const std::size_t pick = next() % 4 == 0 ? next() % pool.size() : next() % 60;
      run.add(pool[pick]);
      ASSERT_TRUE(models::encode_piece(model, pool[pick], alone, expected).ok());
    }
    const std::string bytes = run.padded();
    Ids ids{9, 9};
    // Blocks of uneven sizes, as the driver hands them over.
    std::uint32_t begin = 0;
    for (std::size_t first = 0; first < run.ends.size();) {
      const std::size_t count = std::min<std::size_t>(1 + next() % 700, run.ends.size() - first);
      const std::span<const std::uint32_t> block(run.ends.data() + first, count);
      ASSERT_TRUE(models::encode_pieces(model, bytes, begin, block, shared, ids).ok());
      begin = block.back();
      first += count;
    }
    ASSERT_EQ(ids, expected) << "round " << round;
  }
}

// A run of more distinct short pieces than the cache keeps before it
// grows, so that it grows in the middle of a block, then the same run
// again from the grown cache.
TEST(EncodePieces, TheCacheGrowingMidRunChangesNoId) {
  const models::Model bpe = decoded(
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "aa": 3, "ba": 4, "aab": 5},
          "merges": ["a b", "a a", "b a", "aa b"]}})");
  PieceRun run;
  Ids expected;
  models::Scratch alone;
  for (std::size_t length = 1; length <= models::WordCache::kFrontPiece; ++length) {
    for (std::uint32_t bits = 0; bits < (1u << length) && run.ends.size() < 40000; ++bits) {
      std::string piece;
      for (std::size_t i = 0; i < length; ++i) piece += (bits >> i) & 1 ? 'b' : 'a';
      run.add(piece);
      ASSERT_TRUE(models::encode_piece(bpe, piece, alone, expected).ok());
    }
  }
  ASSERT_GT(run.ends.size(), models::WordCache::kKeptBeforeGrowth);
  const std::string bytes = run.padded();
  models::Scratch scratch;
  for (int round = 0; round < 2; ++round) {
    Ids ids;
    ASSERT_TRUE(models::encode_pieces(bpe, bytes, 0, run.ends, scratch, ids).ok());
    ASSERT_EQ(ids, expected) << "round " << round;
  }
}

TEST(EncodePieces, AFailingPieceKeepsTheIdsBeforeIt) {
  const models::Model wordlevel = decoded(R"({"model": {"vocab": {"aaa": 0, "b": 1}, "unk_token": "<unk>"}})");
  PieceRun run;
  for (const char* piece : {"aaa", "b", "aaa", "aab", "aaa"}) run.add(piece);
  const std::string bytes = run.padded();
  models::Scratch scratch;
  for (int round = 0; round < 2; ++round) {  // cold, then from the cache
    Ids ids{7};
    EXPECT_FALSE(models::encode_pieces(wordlevel, bytes, 0, run.ends, scratch, ids).ok());
    EXPECT_EQ(ids, (Ids{7, 0, 1, 0})) << "round " << round;
  }
}

}  // namespace
