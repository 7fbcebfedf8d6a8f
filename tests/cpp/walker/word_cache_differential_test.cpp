// encode reuses the ids of a word seen earlier in the same call. These tests
// hold it to the plain definition: every word through its kind's encoder on
// its own, the ids concatenated, the first error returned. Texts repeat a
// few words many times (the case the reuse is for) and mix in failing and
// UNK words, and one text has more distinct words than the cache records.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bpe_test_support.h"
#include "walker/bpe_encoder.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"
#include "walker/unigram_encoder.h"
#include "walker/whitespace.h"
#include "walker/word_cache.h"
#include "walker/wordpiece_encoder.h"

namespace walker {
namespace {

using testing::Outcome;
using testing::outcome_of;
using vocab_ir::ModelKind;

// "z" is in no vocabulary, so words holding it fail or become UNK.
const std::vector<std::string> kLetters = {"a", "b", "\xC3\xA9", "\xE6\x97\xA5", "z"};
const std::vector<std::string> kSeparators = {" ", "  ", "\t", "\n", "\xC2\xA0", "\xE3\x80\x80", " \xE2\x80\x89 "};

std::optional<std::uint32_t> find_id(const vocab_ir::VocabIr& ir, std::string_view token) {
  const auto found = ir.vocab.find(token);
  return found == ir.vocab.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
}

// The definition that the reuse must not change: each word encoded on its
// own, in text order, stopping at the first error.
Outcome word_by_word(const Tokenizer& tokenizer, std::string_view text) {
  const vocab_ir::VocabIr& ir = tokenizer.ir;
  const std::optional<std::uint32_t> unk = ir.kind == ModelKind::WordPiece
                                               ? (find_id(ir, "[UNK]") ? find_id(ir, "[UNK]") : find_id(ir, "<unk>"))
                                               : (find_id(ir, "<unk>") ? find_id(ir, "<unk>") : find_id(ir, "[UNK]"));
  std::vector<std::uint32_t> ids;
  const runeforge::Status status = for_each_word(text, [&](std::string_view word) {
    BpeScratch bpe_scratch;
    UnigramScratch unigram_scratch;
    if (ir.kind == ModelKind::Bpe) return bpe_encode(word, tokenizer.bpe, bpe_scratch, ids);
    if (ir.kind == ModelKind::WordPiece) return wordpiece_encode(word, tokenizer.trie, unk, ids);
    return unigram_encode(word, tokenizer.trie, unk, unigram_scratch, ids);
  });
  if (!status.ok()) return {{}, std::string(status.error().render())};
  return {ids, {}};
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // One to four letters, "z" rarely.
  std::string letters(std::size_t max_letters) {
    std::string s;
    for (std::size_t n = 1 + below(max_letters); n > 0; --n) s += kLetters[chance(0.03) ? 4 : below(4)];
    return s;
  }

  // Every letter but "z" as a token, then random longer tokens (WordPiece
  // ones behind the prefix too), ids that may repeat, and for Unigram and
  // WordPiece sometimes an UNK token.
  vocab_ir::VocabIr vocabulary(ModelKind kind) {
    vocab_ir::VocabIr ir;
    ir.kind = kind;
    for (std::size_t i = 0; i < 4; ++i) add_token(ir, kLetters[i]);
    for (std::size_t n = below(25); n > 0; --n) {
      const std::string token = letters(3);
      add_token(ir, kind == ModelKind::WordPiece && chance(0.5) ? "##" + token : token);
    }
    if (kind == ModelKind::WordPiece) add_token(ir, "##" + kLetters[below(4)]);
    if (kind != ModelKind::Bpe && chance(0.5)) add_token(ir, chance(0.5) ? "<unk>" : "[UNK]");
    for (std::size_t n = kind == ModelKind::Bpe ? below(30) : 0; n > 0; --n) {
      const std::string left = letters(2);
      const std::string right = letters(2);
      ir.merges.push_back(left, right);
      if (chance(0.8)) add_token(ir, left + right);
    }
    return ir;
  }

  // Words drawn from a small pool, so most occurrences are repeats, joined
  // by assorted whitespace runs, with whitespace at either end sometimes.
  std::string text(std::size_t pool_size, std::size_t words) {
    std::vector<std::string> pool;
    for (std::size_t i = 0; i < pool_size; ++i) pool.push_back(letters(6));
    std::string out = chance(0.3) ? kSeparators[below(kSeparators.size())] : "";
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) out += kSeparators[below(kSeparators.size())];
      out += pool[below(pool.size())];
    }
    return out;
  }

 private:
  void add_token(vocab_ir::VocabIr& ir, const std::string& token) {
    ir.vocab[token] = static_cast<std::uint32_t>(below(50));
    if (ir.kind == ModelKind::Unigram) ir.scores.emplace_back(token, -static_cast<float>(below(80)) / 8.0f);
  }

  std::mt19937 rng_;
};

TEST(WordCacheDifferential, RepeatedWordsMatchWordByWord) {
  for (const ModelKind kind : {ModelKind::Bpe, ModelKind::WordPiece, ModelKind::Unigram}) {
    std::size_t failed = 0, succeeded = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
      Generator gen(seed * 3 + static_cast<std::uint32_t>(kind));
      const Tokenizer tokenizer = compile_tokenizer(gen.vocabulary(kind));
      for (int round = 0; round < 6; ++round) {
        const std::string text = gen.text(1 + gen.below(12), gen.below(60));
        const Outcome expected = word_by_word(tokenizer, text);
        ASSERT_EQ(outcome_of(encode(tokenizer, text)), expected)
            << "kind " << static_cast<int>(kind) << " seed " << seed << " text [" << text << "]";
        (expected.error.empty() ? succeeded : failed) += 1;
      }
    }
    // Both outcomes must be common, or the comparison proves little.
    EXPECT_GT(failed, 200u) << static_cast<int>(kind);
    EXPECT_GT(succeeded, 200u) << static_cast<int>(kind);
  }
}

// A word that fails after repeats of words that encoded fine still fails
// with its own message; a repeated uncoverable word repeats its UNK ids.
TEST(WordCacheDifferential, FailureAfterRepeatsKeepsItsMessage) {
  using testing::make_bpe_ir;
  const Tokenizer bpe = compile_tokenizer(make_bpe_ir({{"a", 1}, {"b", 2}, {"ab", 3}}, {{"a", "b"}}));
  EXPECT_EQ(outcome_of(encode(bpe, "ab ab a ab a abz ab")), (Outcome{{}, R"(merged token not in vocab: "z")"}));
  EXPECT_EQ(outcome_of(encode(bpe, "ab ab z")), (Outcome{{}, R"(unknown token: "z")"}));

  vocab_ir::VocabIr wordpiece_ir = make_bpe_ir({{"a", 1}, {"##b", 2}}, {});
  wordpiece_ir.kind = ModelKind::WordPiece;
  const Tokenizer wordpiece = compile_tokenizer(std::move(wordpiece_ir));
  EXPECT_EQ(outcome_of(encode(wordpiece, "ab ab a ab bz")),
            (Outcome{{}, "word `bz` contains out-of-vocabulary subwords and no UNK token is specified"}));

  vocab_ir::VocabIr unigram_ir = make_bpe_ir({{"a", 1}, {"b", 2}, {"<unk>", 0}}, {});
  unigram_ir.kind = ModelKind::Unigram;
  for (const auto& [token, id] : unigram_ir.vocab) unigram_ir.scores.emplace_back(token, -1.0f);
  const Tokenizer unigram = compile_tokenizer(std::move(unigram_ir));
  const Outcome with_unk = outcome_of(encode(unigram, "az ab az az"));
  EXPECT_EQ(with_unk, word_by_word(unigram, "az ab az az"));
  EXPECT_EQ(with_unk.ids.size(), 3 * 2u + 2u);  // "az" is a, UNK each time
}

// Past the cache's capacity new words are encoded without being recorded,
// and earlier ones are still answered.
TEST(WordCacheDifferential, MoreDistinctWordsThanTheCacheRecords) {
  const Tokenizer bpe =
      compile_tokenizer(testing::make_bpe_ir({{"a", 1}, {"b", 2}, {"ab", 3}, {"ba", 4}}, {{"a", "b"}, {"b", "a"}}));
  std::vector<std::string> words;
  for (std::size_t i = 0; words.size() < WordCache::kMaxWords + 5000; ++i) {
    std::string word;
    for (std::size_t v = i + 1; v > 0; v /= 2) word += v % 2 ? "a" : "b";
    words.push_back(word);
  }
  std::string text;
  for (const std::string& word : words) text += word + " ";
  for (std::size_t i = 0; i < words.size(); i += 97) text += words[i] + " " + words[words.size() - 1 - i] + " ";
  EXPECT_EQ(outcome_of(encode(bpe, text)), word_by_word(bpe, text));
}

}  // namespace
}  // namespace walker
