// The compiled encoder (symbol ids, integer pair table, built once) against
// the literal string-based reference, on random vocabularies whose small
// alphabet makes merges collide: repeated pairs, rules whose parts or
// results are missing from the vocabulary, empty parts, shared ids and
// multi-byte code points. Words are drawn at random and from the vocabulary
// itself, so that the shortcut for whole tokens is held to the reference
// too, ties included, and every entry's mark, proven from the rules or
// found by encoding it, is compared with the reference's encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bpe_test_support.h"
#include "reference/bpe_reference.h"
#include "walker/bpe_model.h"
#include "walker/whole_tokens.h"

namespace walker {
namespace {

using testing::compiled_outcome;
using testing::Outcome;
using testing::outcome_of;
using testing::word_outcome;

const std::vector<std::string> kAlphabet = {"a", "b", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
// In no vocabulary and no rule; the quote and the combining mark also
// exercise the quoted form of messages.
const std::vector<std::string> kStrangers = {"z", "\"", "\xCC\x81"};

class Generator {
 public:
  // Each vocabulary draws on one to five letters: the fewer, the more the
  // same pairs recur within a word.
  explicit Generator(std::uint32_t seed) : rng_(seed) {
    letters_ = kAlphabet;
    std::shuffle(letters_.begin(), letters_.end(), rng_);
    letters_.resize(1 + below(kAlphabet.size()));
  }

  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  const std::string& pick(const std::vector<std::string>& from) { return from[below(from.size())]; }

  std::string letters(std::size_t max_length) {
    std::string s;
    for (std::size_t n = below(max_length + 1); n > 0; --n) s += pick(letters_);
    return s;
  }

  // Rules mostly join strings seen so far, so chains of merges form.
  vocab_ir::VocabIr vocabulary() {
    std::vector<std::string> pool = letters_;
    vocab_ir::VocabIr ir;
    ir.kind = vocab_ir::ModelKind::Bpe;
    for (std::size_t n = below(30); n > 0; --n) {
      if (!ir.merges.empty() && chance(0.15)) {
        const vocab_ir::MergeRule earlier = ir.merges[below(ir.merges.size())];
        ir.merges.push_back(earlier.left, earlier.right);
        continue;
      }
      std::string left = chance(0.85) ? pick(pool) : letters(3);
      std::string right = chance(0.85) ? pick(pool) : letters(3);
      pool.push_back(left + right);
      ir.merges.push_back(left, right);
    }
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (chance(i < letters_.size() ? 0.95 : 0.75)) ir.vocab[pool[i]] = static_cast<std::uint32_t>(below(40));
    }
    if (chance(0.2)) ir.vocab[""] = 99;
    return ir;
  }

  std::string word() {
    std::string w;
    for (std::size_t n = 1 + below(40); n > 0; --n) w += chance(0.01) ? pick(kStrangers) : pick(letters_);
    return w;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> letters_;
};

TEST(BpeDifferential, CompiledMatchesReferenceOnRandomVocabularies) {
  std::size_t errors = 0, merged_words = 0, whole_tokens = 0, other_tokens = 0;
  std::size_t proven_joins = 0, unproven_wholes = 0;
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    Generator gen(seed);
    const vocab_ir::VocabIr ir = gen.vocabulary();
    const BpeModel model = build_bpe_model(ir);
    const std::vector<std::uint8_t> proven = proven_whole_symbols(model);
    const reference::PairRanks ranks = reference::build_pair_ranks(ir.merges);
    for (std::size_t entry = 0; entry < ir.vocab.size(); ++entry) {
      const std::string_view token = ir.vocab.key_at(entry);
      const bool whole = !token.empty() && outcome_of(reference::bpe_encode(token, ir.vocab, ranks)) ==
                                               Outcome{{ir.vocab.value_at(entry)}, ""};
      ASSERT_EQ(model.whole_tokens[entry] != 0, whole) << "seed " << seed << " token " << token;
      // A proof is never wrong; it may only fail to cover a whole token.
      ASSERT_TRUE(!proven[entry_symbol(entry)] || whole) << "seed " << seed << " token " << token;
      const bool one_code_point = reference::split_code_points(token).size() == 1;
      proven_joins += proven[entry_symbol(entry)] && !one_code_point;
      unproven_wholes += whole && !proven[entry_symbol(entry)];
    }
    BpeScratch scratch;  // shared by the words, as in one encode call
    for (int i = 0; i < 60; ++i) {
      const bool token = ir.vocab.size() > 0 && gen.chance(0.3);
      const std::string word = token ? std::string(ir.vocab.key_at(gen.below(ir.vocab.size()))) : gen.word();
      if (word.empty()) continue;  // the empty token is never a word
      const auto expected = outcome_of(reference::bpe_encode(word, ir.vocab, ranks));
      ASSERT_EQ(compiled_outcome(word, model, scratch), expected) << "seed " << seed << " word " << word;
      ASSERT_EQ(word_outcome(word, ir.vocab, model, scratch), expected) << "seed " << seed << " word " << word;
      const std::size_t entry = ir.vocab.index_of(word);
      whole_tokens += entry != vocab_ir::StringMap<std::uint32_t>::kNoIndex && model.whole_tokens[entry];
      other_tokens += entry != vocab_ir::StringMap<std::uint32_t>::kNoIndex && !model.whole_tokens[entry];
      errors += !expected.error.empty();
      merged_words += expected.error.empty() && expected.ids.size() < reference::split_code_points(word).size();
    }
  }
  // The generator must reach both outcomes often, or the comparison proves little.
  EXPECT_GT(errors, 10000u);
  EXPECT_GT(merged_words, 10000u);
  // Tokens that are taken by the shortcut and tokens that merge otherwise.
  EXPECT_GT(whole_tokens, 10000u);
  EXPECT_GT(other_tokens, 2000u);
  // Entries marked by a proof of their rules, and whole entries that only
  // the encoder could settle (crossings and ties at the seam).
  EXPECT_GT(proven_joins, 3000u);
  EXPECT_GT(unproven_wholes, 1000u);
}

}  // namespace
}  // namespace walker
