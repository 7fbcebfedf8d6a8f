// Long words over one or two letters against the literal reference: the
// same pair at many positions at once gives deep heaps full of equal ranks
// and out-of-date entries, where the pop order among equal ranks decides
// the result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bpe_test_support.h"
#include "reference/bpe_reference.h"
#include "walker/bpe_model.h"

namespace walker {
namespace {

using testing::compiled_outcome;
using testing::outcome_of;

// Rules join letters and earlier joins, in random rank order, so a join can
// merge before its own parts; most strings are tokens.
vocab_ir::VocabIr run_vocabulary(std::mt19937& rng, const std::vector<std::string>& letters) {
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::vector<std::string> pool = letters;
  vocab_ir::VocabIr ir;
  ir.kind = vocab_ir::ModelKind::Bpe;
  for (std::size_t n = 1 + below(12); n > 0; --n) {
    const std::string& left = pool[below(pool.size())];
    const std::string& right = pool[below(pool.size())];
    ir.merges.push_back(left, right);
    pool.push_back(left + right);
  }
  for (const std::string& token : pool) {
    if (below(10) < 8) ir.vocab[token] = static_cast<std::uint32_t>(below(1000));
  }
  for (const std::string& letter : letters) ir.vocab[letter] = static_cast<std::uint32_t>(below(1000));
  return ir;
}

TEST(BpeLongWordDifferential, RunsOfFewLettersMatchTheReference) {
  const std::vector<std::vector<std::string>> alphabets = {{"a"}, {"a", "b"}, {"a", "\xC3\xA9"}};
  std::size_t merged = 0;
  for (std::uint32_t seed = 1; seed <= 600; ++seed) {
    std::mt19937 rng(seed);
    const std::vector<std::string>& letters = alphabets[seed % alphabets.size()];
    const vocab_ir::VocabIr ir = run_vocabulary(rng, letters);
    const BpeModel model = build_bpe_model(ir);
    const reference::PairRanks ranks = reference::build_pair_ranks(ir.merges);
    BpeScratch scratch;
    for (int i = 0; i < 8; ++i) {
      std::string word;
      const std::size_t length = 2 + std::uniform_int_distribution<std::size_t>(0, 300)(rng);
      const bool runs = i % 2 == 0;  // long runs of one letter, or letters at random
      for (std::size_t k = 0; k < length; ++k) {
        word += letters[runs ? (k / 40) % letters.size() : rng() % letters.size()];
      }
      const auto expected = outcome_of(reference::bpe_encode(word, ir.vocab, ranks));
      ASSERT_EQ(compiled_outcome(word, model, scratch), expected) << "seed " << seed << " word " << word;
      merged += expected.error.empty() && expected.ids.size() < length;
    }
  }
  EXPECT_GT(merged, 2000u);  // most words must merge for the heap to be exercised
}

}  // namespace
}  // namespace walker
