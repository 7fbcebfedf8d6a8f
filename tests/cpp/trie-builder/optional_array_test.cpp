// OptionalArray against std::vector<std::optional<T>> on random operations,
// and the memory it promises not to hold.
#include "trie-builder/optional_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "trie-builder/trie_builder.h"

namespace {

using trie_builder::OptionalArray;

template <class T>
void expect_same(const OptionalArray<T>& array, const std::vector<std::optional<T>>& model) {
  ASSERT_EQ(array.size(), model.size());
  std::size_t i = 0;
  for (const std::optional<T> entry : array) {
    ASSERT_LT(i, model.size());
    // Bit patterns, so that NaN payloads and signed zeros count.
    EXPECT_EQ(entry.has_value(), model[i].has_value()) << i;
    if (entry && model[i]) EXPECT_EQ(std::bit_cast<std::uint32_t>(*entry), std::bit_cast<std::uint32_t>(*model[i])) << i;
    ++i;
  }
  EXPECT_EQ(i, model.size());
}

// Sets land mostly near the end and sometimes anywhere, the way a layout
// fills slots; resizes grow and cut, across word boundaries of the bitset,
// and reserved room is used or cut off.
template <class T>
void run_random_operations(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  OptionalArray<T> array;
  std::vector<std::optional<T>> model;
  for (int step = 0; step < 4000; ++step) {
    const std::uint64_t choice = rng() % 10;
    if (choice == 0 || model.empty()) {
      const std::size_t length = rng() % 3 == 0 ? rng() % (model.size() + 1) : model.size() + rng() % 130;
      array.resize(length);
      model.resize(length);
    } else {
      const std::size_t slot = choice < 6 ? model.size() - 1 - rng() % std::min<std::size_t>(model.size(), 70)
                                          : rng() % model.size();
      std::optional<T> value;
      if (rng() % 4 != 0) value = std::bit_cast<T>(static_cast<std::uint32_t>(rng()));
      array.set(slot, value);
      model[slot] = value;
    }
    if (step % 97 == 0) expect_same(array, model);
    if (step % 501 == 0) array.shrink_to_fit();
    if (step % 733 == 0) array.reserve(model.size() + rng() % 300);
  }
  expect_same(array, model);
}

TEST(OptionalArray, RandomOperationsMatchVectorOfOptionals) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    run_random_operations<std::uint32_t>(seed);
    run_random_operations<float>(seed);
  }
}

// Copies of present entries, absent ones within the source's storage and
// absent ones past it, into absent slots in no order, across bitset words.
TEST(OptionalArray, CopyToAbsentMatchesSettingTheEntry) {
  std::mt19937_64 rng(11);
  OptionalArray<std::uint32_t> source(300);
  for (std::size_t s = 0; s < 200; ++s) {
    if (rng() % 2) source.set(s, static_cast<std::uint32_t>(rng()));
  }
  std::vector<std::size_t> slots(300);
  for (std::size_t s = 0; s < slots.size(); ++s) slots[s] = s;
  std::shuffle(slots.begin(), slots.end(), rng);
  OptionalArray<std::uint32_t> copy(400);
  std::vector<std::optional<std::uint32_t>> model(400);
  for (std::size_t from = 0; from < slots.size(); ++from) {
    copy.copy_to_absent(slots[from] + 50, source, from);
    model[slots[from] + 50] = source[from];
  }
  expect_same(copy, model);
}

TEST(OptionalArray, CutThenGrowLeavesNoStaleValues) {
  OptionalArray<std::uint32_t> array(200);
  for (std::size_t s = 0; s < 200; ++s) array.set(s, static_cast<std::uint32_t>(s));
  array.resize(65);
  array.resize(200);
  for (std::size_t s = 0; s < 200; ++s) EXPECT_EQ(array[s], s < 65 ? std::optional<std::uint32_t>(s) : std::nullopt) << s;
}

TEST(OptionalArray, AllAbsentHoldsNoStorage) {
  OptionalArray<float> array(1'000'000);
  array.set(999'999, std::nullopt);
  array.resize(2'000'000);
  EXPECT_EQ(array.size(), 2'000'000u);
  EXPECT_FALSE(array[1'999'999]);
  EXPECT_EQ(array.stored(), 0u);
  // The first value makes the array store the slots up to it, no more.
  array.set(3, 1.5f);
  EXPECT_EQ(array[3], 1.5f);
  EXPECT_FALSE(array[4]);
  EXPECT_FALSE(array[1'999'999]);
  EXPECT_LT(array.stored(), 100u);
}

// Only a Unigram vocabulary with scores gives the scores any storage.
TEST(OptionalArray, TrieStoresScoresOnlyForScoredUnigram) {
  for (const auto kind : {vocab_ir::ModelKind::Bpe, vocab_ir::ModelKind::WordPiece, vocab_ir::ModelKind::Unigram}) {
    vocab_ir::VocabIr ir;
    ir.kind = kind;
    ir.vocab = {{"a", 0}, {"ab", 1}, {"b", 2}};
    if (kind == vocab_ir::ModelKind::Unigram) ir.scores = {{"ab", -1.0f}};
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(ir);
    EXPECT_EQ(trie.scores.size(), trie.token_ids.size());
    EXPECT_EQ(trie.scores.stored() != 0, kind == vocab_ir::ModelKind::Unigram);
    EXPECT_LE(trie.token_ids.stored(), trie.token_ids.size());
  }
}

}  // namespace
