// The encode driver: splitting, dispatch by kind, UNK choice and the first
// error, on tokenizers built in place from IR records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpe_test_support.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"

namespace walker {
namespace {

using testing::make_bpe_ir;
using testing::Outcome;
using testing::outcome_of;

// Unigram also needs a score per token; giving all the same one keeps any token from being
// favoured by its own score. There are no merges, so BPE built this way only looks up single code
// points.
vocab_ir::VocabIr make_ir(vocab_ir::ModelKind kind, const std::vector<std::pair<std::string, std::uint32_t>>& vocab) {
  vocab_ir::VocabIr ir = make_bpe_ir(vocab, {});
  ir.kind = kind;
  if (kind == vocab_ir::ModelKind::Unigram) {
    for (const auto& [token, id] : vocab) ir.scores.emplace_back(token, -1.0f);
  }
  return ir;
}

// On an error the ids are empty, so ids of words encoded before the failing one never show up in a
// comparison.
Outcome encode_text(const Tokenizer& tokenizer, std::string_view text) {
  return outcome_of(encode(tokenizer, text));
}

// "a" -> 1, "b" -> 2, "ab" -> 3
Tokenizer bpe_ab() { return compile_tokenizer(make_bpe_ir({{"a", 1}, {"b", 2}, {"ab", 3}}, {{"a", "b"}})); }

// Without an UNK token, a separator mistaken for a word would end in an error instead of the empty
// outcome. The last text mixes ASCII whitespace with U+3000 and U+00A0.
TEST(Encode, NoWordsNoIdsForEveryKind) {
  for (const auto kind : {vocab_ir::ModelKind::Bpe, vocab_ir::ModelKind::WordPiece, vocab_ir::ModelKind::Unigram}) {
    const Tokenizer tokenizer = compile_tokenizer(make_ir(kind, {{"a", 1}}));  // no UNK token
    for (const std::string text : {"", " ", " \t\r\n\xE3\x80\x80\xC2\xA0 "}) {
      EXPECT_EQ(encode_text(tokenizer, text), Outcome{}) << static_cast<int>(kind) << " [" << text << "]";
    }
  }
}

TEST(Encode, WordsAreEncodedApartAndConcatenated) {
  const Tokenizer tokenizer = bpe_ab();
  // "ab" gives 3, "aab" gives 1 and 3 because only its last two letters have a rule, and "b" gives
  // 2.
  const Outcome expected{{3, 1, 3, 2}, ""};
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows, and a and b are such digits.
  for (const std::string text : {"ab aab b", "  ab \t aab\n\nb  ", "ab\xC2\x85" "aab\xE1\x9A\x80" "b",
                                 "ab\xE2\x80\x89" "aab\xE3\x80\x80" "b"}) {
    EXPECT_EQ(encode_text(tokenizer, text), expected) << text;
  }
  EXPECT_EQ(encode_text(tokenizer, "ab aab b"), expected);  // the tokenizer is unchanged by a call
}

// U+200B is no separator here, so the text is one word of three code points, and the message shows
// the invisible one escaped.
TEST(Encode, NonSeparatorStaysInTheWord) {
  EXPECT_EQ(encode_text(bpe_ab(), "a\xE2\x80\x8B" "b"), (Outcome{{}, R"(merged token not in vocab: "\u{200b}")"}));
}

// The later "y" is never reported. "x" alone is a word of one code point, while inside "axb" it is
// a leftover symbol, hence the two messages.
TEST(Encode, FirstFailingWordEndsTheCall) {
  EXPECT_EQ(encode_text(bpe_ab(), "ab a x ab y"), (Outcome{{}, R"(unknown token: "x")"}));
  EXPECT_EQ(encode_text(bpe_ab(), "ab a axb"), (Outcome{{}, R"(merged token not in vocab: "x")"}));
}

// "<unk>" comes first in the list and has the lower id, so neither order nor id can explain the 8.
// It is used once "[UNK]" is absent.
TEST(Encode, WordPiecePrefersBracketUnk) {
  const Tokenizer tokenizer =
      compile_tokenizer(make_ir(vocab_ir::ModelKind::WordPiece, {{"<unk>", 7}, {"[UNK]", 8}, {"a", 1}}));
  EXPECT_EQ(encode_text(tokenizer, "a zz"), (Outcome{{1, 8}, ""}));
  const Tokenizer angle_only = compile_tokenizer(make_ir(vocab_ir::ModelKind::WordPiece, {{"<unk>", 7}, {"a", 1}}));
  EXPECT_EQ(encode_text(angle_only, "a zz"), (Outcome{{1, 7}, ""}));
}

// The Unigram fallback may spend several UNK ids on a word; all must be the
// chosen one.
TEST(Encode, UnigramPrefersAngleUnk) {
  const Tokenizer tokenizer =
      compile_tokenizer(make_ir(vocab_ir::ModelKind::Unigram, {{"<unk>", 7}, {"[UNK]", 8}, {"a", 1}}));
  const Outcome outcome = encode_text(tokenizer, "a z");
  // Both checks must end the test on failure, since the lines below index into the ids.
  ASSERT_EQ(outcome.error, "");
  ASSERT_GE(outcome.ids.size(), 2u);
  EXPECT_EQ(outcome.ids[0], 1u);
  for (std::size_t i = 1; i < outcome.ids.size(); ++i) EXPECT_EQ(outcome.ids[i], 7u);
}

// Tokens that differ from the UNK names only in case do not count, so both kinds fail on "z", each
// with its own message, and the id of "a" is dropped.
TEST(Encode, UnkLookupIsExact) {
  const std::vector<std::pair<std::string, std::uint32_t>> vocab = {{"[unk]", 7}, {"<UNK>", 8}, {"a", 1}};
  EXPECT_EQ(encode_text(compile_tokenizer(make_ir(vocab_ir::ModelKind::WordPiece, vocab)), "a z"),
            (Outcome{{}, "word `z` contains out-of-vocabulary subwords and no UNK token is specified"}));
  EXPECT_EQ(encode_text(compile_tokenizer(make_ir(vocab_ir::ModelKind::Unigram, vocab)), "a z"),
            (Outcome{{}, "unigram tokenization failed for `z`"}));
}

}  // namespace
}  // namespace walker
