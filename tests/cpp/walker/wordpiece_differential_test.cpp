// The WordPiece encoder against the literal reference, on random
// vocabularies and words: same ids and same error messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "differential_support.h"
#include "word_encoder_check.h"
#include "reference/wordpiece_reference.h"
#include "trie-builder/trie_builder.h"
#include "walker/tokenizer.h"
#include "walker/wordpiece_encoder.h"

namespace {

using differential::data_file;
using differential::escaped;
using differential::text_of;
using differential::text_words;


// Small alphabets make collisions between tokens, prefixes and words likely;
// the pool mixes one- to four-byte characters, prefix characters and NUL.
const std::vector<std::string> kCharacterPool = {
    "a", "b", "c", "#", "@", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", std::string(1, '\0')};

// Cases come from the choices inherited from RandomChoices, drawn in sequence, so adding or
// reordering a draw changes the cases that follow it.
struct Generator : differential::RandomChoices {
  std::vector<std::string> alphabet() { return RandomChoices::alphabet(kCharacterPool); }
  std::optional<std::string> prefix(const std::vector<std::string>& alphabet) {
    // An absent prefix and an empty one are different cases: absent falls back to "##" in vocab()
    // and word(), while an empty prefix makes later pieces plain tokens.
    switch (below(5)) {
      case 0: return std::nullopt;
      case 1: return "";
      case 2: return "##";
      case 3: return "@";
      default: return text(alphabet, 1, 2);
    }
  }
  reference::WordPieceVocab vocab(const std::vector<std::string>& alphabet) {
    reference::WordPieceVocab vocab{{}, prefix(alphabet)};
    // A count of 0 leaves only the chance of the empty token below, so empty vocabularies occur
    // too. A token text drawn twice keeps its last id, so there may be fewer than count tokens.
    const std::size_t count = below(14);
    for (std::size_t i = 0; i < count; ++i) {
      std::string token = text(alphabet, 1, 4);
      // About half the tokens carry the prefix and can serve as later pieces; the others fit only
      // at the start of a word, unless the prefix is empty.
      if (chance(0.5)) token = vocab.prefix.value_or("##") + token;
      vocab.tokens[token] = static_cast<std::uint32_t>(below(count + 2));  // ids may repeat
    }
    // The empty token, often alone: then the root has no edges at all.
    if (chance(0.2)) vocab.tokens[""] = static_cast<std::uint32_t>(below(count + 2));
    return vocab;
  }
  // Half the words are glued from tokens (prefix dropped), so that many can
  // be covered; the rest are random, sometimes with a character no token has.
  std::string word(const std::vector<std::string>& alphabet, const reference::WordPieceVocab& vocab) {
    std::string out;
    // An empty vocabulary must take the other branch, since there is no token to pick from.
    if (chance(0.5) && !vocab.tokens.empty()) {
      const std::string prefix = vocab.prefix.value_or("##");
      for (std::size_t n = 1 + below(4); n > 0; --n) {
        std::string token = std::next(vocab.tokens.begin(), static_cast<std::ptrdiff_t>(below(vocab.tokens.size())))->first;
        // The prefix is dropped only once the word has text: "##a" then "##b" gives "##ab", not
        // "ab". An empty token leaves the word empty, so the next token still counts as the first.
        if (!out.empty() && token.starts_with(prefix)) token.erase(0, prefix.size());
        out += token;
      }
    } else {
      out = text(alphabet, 1, 10);
    }
    // No pool character or prefix contains "z", so a word with one can never be covered and must
    // end as UNK or as an error. The + 1 lets it land at the very end.
    if (chance(0.1)) out.insert(below(out.size() + 1), "z");
    // Picking only empty tokens would give an empty word, which is replaced because a word is
    // expected to have at least one byte.
    return out.empty() ? "z" : out;
  }
  std::optional<std::uint32_t> unk_id(const reference::WordPieceVocab& vocab) { return RandomChoices::unk_id(vocab.tokens); }
};

// Lists everything needed to rebuild a failing case by hand. Token, prefix and word are escaped
// because they may hold NUL and multibyte characters.
std::string describe(const reference::WordPieceVocab& vocab, std::optional<std::uint32_t> unk_id, std::string_view word) {
  std::string out = "word '" + escaped(word) + "' prefix " + (vocab.prefix ? "'" + escaped(*vocab.prefix) + "'" : "absent");
  out += " unk " + (unk_id ? std::to_string(*unk_id) : "absent") + " tokens";
  for (const auto& [token, id] : vocab.tokens) out += " '" + escaped(token) + "'=" + std::to_string(id);
  return out;
}

runeforge::Result<std::vector<std::uint32_t>> fast_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                                          std::optional<std::uint32_t> unk_id) {
  return word_check::ids_behind_earlier(
      [&](std::vector<std::uint32_t>& out) { return walker::wordpiece_encode(word, trie, unk_id, out); });
}

TEST(WordPieceDifferential, RandomVocabularies) {
  // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
  Generator generator{std::mt19937(20261218)};
  std::size_t covered = 0, unk = 0, failed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> alphabet = generator.alphabet();
    const reference::WordPieceVocab vocab = generator.vocab(alphabet);
    // One trie serves all 40 words of its round, which makes 3000 * 40 = 120000 comparisons in
    // total.
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(vocab));
    for (int w = 0; w < 40; ++w) {
      const std::string word = generator.word(alphabet, vocab);
      // Drawn anew for each word, so the same trie can be tried with different UNK settings.
      const std::optional<std::uint32_t> unk_id = generator.unk_id(vocab);
      const auto expected = reference::wordpiece_encode(word, vocab, unk_id);
      ASSERT_EQ(text_of(fast_encode(word, trie, unk_id)), text_of(expected)) << describe(vocab, unk_id, word);
      if (!expected.ok()) {
        ++failed;
      } else if (unk_id && expected.value() == std::vector<std::uint32_t>{*unk_id}) {
        // A word covered by a single token that shares the UNK id is counted here too, as the ids
        // alone can't tell the two apart.
        ++unk;
      } else {
        ++covered;
      }
    }
  }
  // The generator must reach every outcome often for the comparison to mean much.
  EXPECT_GT(covered, 10000u);
  EXPECT_GT(unk, 10000u);
  EXPECT_GT(failed, 10000u);
}

// A published vocabulary, loaded the way the module loads it, over real
// words as they are and lowercased.
TEST(WordPieceDifferential, RealVocabularyAndText) {
  const auto definition = data_file("tokenizers/all-minilm-l6-v2.json");
  const auto text = data_file("text/austen.txt");
  const auto multilingual = data_file("text/vim-tutor-multilingual.txt");
  if (!definition || !text || !multilingual) GTEST_SKIP() << "the shared data folder is absent (set RUNEFORGE_DATA)";
  auto tokenizer = walker::load_tokenizer(definition->string());
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.error().render();
  const vocab_ir::VocabIr& ir = tokenizer.value().ir;
  ASSERT_EQ(ir.kind, vocab_ir::ModelKind::WordPiece);
  // The reference gets its tokens and prefix from the loaded definition, while the trie below is
  // the one the loader built, so the loader's trie is tested as well.
  const reference::WordPieceVocab vocab{{ir.vocab.begin(), ir.vocab.end()}, ir.continuing_subword_prefix};
  const trie_builder::DoubleArrayTrie& trie = tokenizer.value().trie;
  const std::optional<std::uint32_t> unk_id = vocab.tokens.at("[UNK]");

  std::vector<std::string> words = text_words(*text, 20000);
  const std::vector<std::string> more = text_words(*multilingual, 20000);
  words.insert(words.end(), more.begin(), more.end());
  // n is fixed before the loop because the body appends to words; testing against words.size()
  // would never end.
  for (std::size_t i = 0, n = words.size(); i < n; ++i) {
    std::string lower = words[i];
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // of multibyte characters can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    words.push_back(lower);
  }
  std::size_t covered = 0;
  for (const std::string& word : words) {
    for (const std::optional<std::uint32_t> unk : {unk_id, std::optional<std::uint32_t>()}) {
      const auto expected = reference::wordpiece_encode(word, vocab, unk);
      ASSERT_EQ(text_of(fast_encode(word, trie, unk)), text_of(expected)) << "word '" << word << "'";
      // Compared with the real UNK id in both passes. Without UNK an uncoverable word is an error,
      // so a covered word adds 2 and any other adds 0.
      covered += expected.ok() && expected.value() != std::vector<std::uint32_t>{*unk_id};
    }
  }
  // As each covered word counts twice, this asks for more than half of the words: of 10 words, 5
  // give 10 and fail, 6 give 12 and pass.
  EXPECT_GT(covered, words.size()) << "most lowercased words are covered, with UNK and without";
}

}  // namespace
