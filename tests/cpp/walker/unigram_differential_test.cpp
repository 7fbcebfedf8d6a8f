// The Unigram encoder against the literal reference, on random vocabularies
// and words: same ids and same error messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "differential_support.h"
#include "word_encoder_check.h"
#include "reference/unigram_reference.h"
#include "trie-builder/trie_builder.h"
#include "vocab-ir/file_reader.h"
#include "vocab-ir/json_reader.h"
#include "walker/unigram_encoder.h"

namespace {

using differential::data_file;
using differential::escaped;
using differential::text_of;
using differential::text_words;


// Small alphabets make overlapping tokens likely; the pool mixes one- to
// four-byte characters and NUL.
const std::vector<std::string> kCharacterPool = {
    "a", "b", "c", "<", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", std::string(1, '\0')};

// Scores that tie often (sums of halves), float roundings that differ from
// double ones, and the non-finite values.
const std::vector<float> kScorePool = {-1.0f, -2.0f, -0.5f, -1.5f, -2.5f, -3.0f, -10.0f, -11.0f, 0.0f,
                                       -0.1f, -0.2f, -0.3f};

struct Generator : differential::RandomChoices {
  std::vector<std::string> alphabet() { return RandomChoices::alphabet(kCharacterPool); }
  float score() {
    if (chance(0.03)) {
      const float special[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity()};
      return special[below(3)];
    }
    if (chance(0.3)) return std::uniform_real_distribution<float>(-20.0f, 0.0f)(rng);
    return kScorePool[below(kScorePool.size())];
  }
  // Tokens without score, repeated entries and entries for strings that are
  // no token (which must change nothing) all occur.
  reference::UnigramVocab vocab(const std::vector<std::string>& alphabet) {
    reference::UnigramVocab vocab;
    const std::size_t count = below(16);
    // The empty token, often alone: then the root has no edges at all.
    const bool with_empty = chance(0.2);
    for (std::size_t i = 0; i < count + with_empty; ++i) {
      const std::string token = i == count ? "" : text(alphabet, 1, 4);
      vocab.tokens[token] = static_cast<std::uint32_t>(below(count + 2));  // ids may repeat
      if (chance(0.7)) vocab.scores.emplace_back(token, score());
      if (chance(0.15)) vocab.scores.emplace_back(token, score());
      if (chance(0.1)) vocab.scores.emplace_back(text(alphabet, 0, 3), score());
    }
    std::shuffle(vocab.scores.begin(), vocab.scores.end(), rng);
    return vocab;
  }
  // Half the words are glued from tokens; the rest are random, sometimes with
  // a character no token has.
  std::string word(const std::vector<std::string>& alphabet, const reference::UnigramVocab& vocab) {
    std::string out;
    if (chance(0.5) && !vocab.tokens.empty()) {
      for (std::size_t n = 1 + below(5); n > 0; --n) {
        out += std::next(vocab.tokens.begin(), static_cast<std::ptrdiff_t>(below(vocab.tokens.size())))->first;
      }
    } else {
      out = text(alphabet, 1, 12);
    }
    if (chance(0.1)) out.insert(below(out.size() + 1), "z");
    return out.empty() ? "z" : out;
  }
  std::optional<std::uint32_t> unk_id(const reference::UnigramVocab& vocab) { return RandomChoices::unk_id(vocab.tokens); }
};

std::string describe(const reference::UnigramVocab& vocab, std::optional<std::uint32_t> unk_id, std::string_view word) {
  std::string out = "word '" + escaped(word) + "' unk " + (unk_id ? std::to_string(*unk_id) : "absent") + " tokens";
  for (const auto& [token, id] : vocab.tokens) out += " '" + escaped(token) + "'=" + std::to_string(id);
  out += " scores";
  for (const auto& [token, score] : vocab.scores) out += " '" + escaped(token) + "'=" + std::to_string(score);
  return out;
}

runeforge::Result<std::vector<std::uint32_t>> fast_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                                          std::optional<std::uint32_t> unk_id,
                                                          walker::UnigramScratch& scratch) {
  return word_check::ids_behind_earlier(
      [&](std::vector<std::uint32_t>& out) { return walker::unigram_encode(word, trie, unk_id, scratch, out); });
}

// One scratch per vocabulary, as within one encode call, so that words of
// different lengths run over what earlier words left in it.
TEST(UnigramDifferential, RandomVocabularies) {
  Generator generator{std::mt19937(20261218)};
  std::size_t segmented = 0, unk_alone = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> alphabet = generator.alphabet();
    const reference::UnigramVocab vocab = generator.vocab(alphabet);
    const reference::UnigramTable table = reference::unigram_table(vocab);
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(vocab));
    walker::UnigramScratch scratch;
    for (int w = 0; w < 40; ++w) {
      const std::string word = generator.word(alphabet, vocab);
      const std::optional<std::uint32_t> unk_id = generator.unk_id(vocab);
      const auto expected = reference::unigram_encode(word, table, unk_id);
      ASSERT_EQ(text_of(fast_encode(word, trie, unk_id, scratch)), text_of(expected)) << describe(vocab, unk_id, word);
      if (!expected.ok()) {
        ++failed;
      } else if (unk_id && expected.value() == std::vector<std::uint32_t>{*unk_id}) {
        ++unk_alone;
      } else {
        ++segmented;
      }
    }
  }
  // The generator must reach every outcome often for the comparison to mean much.
  EXPECT_GT(segmented, 10000u);
  EXPECT_GT(unk_alone, 1000u);
  EXPECT_GT(failed, 10000u);
}

// This file lists its vocabulary as [token, score] pairs, ids by position, a
// layout the loader does not take, so the test reads it with the JSON cursor
// (which wants peek() before each value it reads).
bool read_pair(vocab_ir::JsonReader& json, std::string& token, float& score) {
  return json.peek() == vocab_ir::JsonKind::Array && json.read_array([&](std::size_t field) {
    std::string_view text;
    vocab_ir::JsonNumber number;
    json.peek();
    if (field != 0) return json.read_number(number) && vocab_ir::json_number_to_float(number, score);
    if (!json.read_string(text)) return false;
    token = text;
    return true;
  });
}

std::optional<reference::UnigramVocab> read_pair_list_file(const std::filesystem::path& path) {
  auto file = vocab_ir::read_vocab_file(path.string());
  if (!file.ok()) return std::nullopt;
  vocab_ir::JsonReader json(file.value());
  reference::UnigramVocab vocab;
  const auto read_vocab = [&] {
    return json.peek() == vocab_ir::JsonKind::Array && json.read_array([&](std::size_t index) {
      std::string token;
      float score = 0;
      if (!read_pair(json, token, score)) return false;
      vocab.tokens[token] = static_cast<std::uint32_t>(index);
      vocab.scores.emplace_back(token, score);
      return true;
    });
  };
  const auto read_model = [&] {
    return json.peek() == vocab_ir::JsonKind::Object && json.read_object([&](std::string_view key) {
      return key == "vocab" ? read_vocab() : json.skip_value();
    });
  };
  const bool ok = json.peek() == vocab_ir::JsonKind::Object && json.read_object([&](std::string_view key) {
    return key == "model" ? read_model() : json.skip_value();
  });
  if (!ok) return std::nullopt;
  return vocab;
}

// A published vocabulary over real words, bare and behind the word-start mark
// its tokens use.
TEST(UnigramDifferential, RealVocabularyAndText) {
  const auto definition = data_file("tokenizers/xlnet-base-cased.json");
  const auto text = data_file("text/austen.txt");
  const auto multilingual = data_file("text/vim-tutor-multilingual.txt");
  if (!definition || !text || !multilingual) GTEST_SKIP() << "the shared data folder is absent (set RUNEFORGE_DATA)";
  const std::optional<reference::UnigramVocab> vocab = read_pair_list_file(*definition);
  ASSERT_TRUE(vocab.has_value()) << "cannot read " << *definition;
  const reference::UnigramTable table = reference::unigram_table(*vocab);
  const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(*vocab));
  const std::optional<std::uint32_t> unk_id = vocab->tokens.at("<unk>");

  std::vector<std::string> words = text_words(*text, 20000);
  const std::vector<std::string> more = text_words(*multilingual, 20000);
  words.insert(words.end(), more.begin(), more.end());
  for (std::size_t i = 0, n = words.size(); i < n; ++i) words.push_back("\xE2\x96\x81" + words[i]);
  walker::UnigramScratch scratch;
  std::size_t without_unk = 0;
  for (const std::string& word : words) {
    for (const std::optional<std::uint32_t> unk : {unk_id, std::optional<std::uint32_t>()}) {
      const auto expected = reference::unigram_encode(word, table, unk);
      ASSERT_EQ(text_of(fast_encode(word, trie, unk, scratch)), text_of(expected)) << "word '" << word << "'";
      without_unk += !unk && expected.ok();
    }
  }
  EXPECT_GT(without_unk, words.size() / 2) << "most words need no UNK";
}

}  // namespace
