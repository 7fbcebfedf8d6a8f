/*
 * Checks the compiled BPE encoder against results worked out by hand, then the escaping of symbols
 * in its error messages. A table row is turned into an IR, built into a model, run through
 * bpe_encode and compared as one Outcome, so ids and message are checked together. Separate tests
 * cover shared and maximal ids, a scratch reused over words of different length, and models of
 * another kind. The symbol cases call quote_symbol directly, since its output is part of the
 * expected messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpe_test_support.h"
#include "walker/bpe_encoder.h"
#include "walker/bpe_model.h"
#include "walker/quote_symbol.h"

namespace walker {
namespace {

using testing::compiled_outcome;
using testing::make_bpe_ir;
using testing::Outcome;

struct WordCase {
  const char* name;
  std::vector<std::string> vocab;  // token i has id 100 + i
  // List order is the rank, lowest first. A pair listed twice counts with its later rank: with b+c
  // at 0 and 2 and a+b at 1, "abc" merges a+b first and gives ab, c.
  std::vector<std::pair<std::string, std::string>> merges;
  std::string word;
  // Each one must also stand in `vocab`, because the test derives the expected id from its
  // position there.
  std::vector<std::string> tokens;  // expected segmentation, or
  std::string error;                // the expected message
};

// These stay above the tables that use them: strings at namespace scope are initialised in the
// order they are defined within a file.
const std::string kE = "\xC3\xA9";           // é, two bytes
const std::string kSun = "\xE6\x97\xA5";      // 日, three bytes
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// Equal ranks do not simply merge from left to right. In "aaaaa" the pairs at 0, 1, 2 and 3 tie;
// merging at 0 and then at 3 leaves the middle letter alone, so the result is aa, a, aa and not
// aa, aa, a. Rules apply even when their result is no token: a+b merges without "ab" in the
// vocabulary, which is an error only if no later rule absorbs it. A word of one code point has its
// own message, "unknown token"; longer words report the leftmost missing symbol.
const WordCase kWordCases[] = {
    {"FiveAsMergeAtZeroAndThree", {"a", "aa"}, {{"a", "a"}}, "aaaaa", {"aa", "a", "aa"}, ""},
    {"SevenAs", {"a", "aa"}, {{"a", "a"}}, "aaaaaaa", {"aa", "a", "aa", "aa"}, ""},
    {"FourAsTwoLevels", {"a", "aa", "aaaa"}, {{"a", "a"}, {"aa", "aa"}}, "aaaa", {"aaaa"}, ""},
    {"FiveAsTwoLevels", {"a", "aa", "aaaa"}, {{"a", "a"}, {"aa", "aa"}}, "aaaaa", {"aa", "a", "aa"}, ""},
    {"EightAsTwoLevels", {"a", "aa", "aaaa"}, {{"a", "a"}, {"aa", "aa"}}, "aaaaaaaa", {"aaaa", "aaaa"}, ""},
    {"OneCodePointIgnoresRules", {"a"}, {{"a", "a"}}, "a", {"a"}, ""},
    {"OneCodePointUnknown", {"a"}, {{"x", "a"}}, "x", {}, R"(unknown token: "x")"},
    {"OneMultiByteCodePointUnknown", {"a"}, {}, kGrin, {}, "unknown token: \"" + kGrin + "\""},
    {"TwoCodePointsNoRule", {"a", "b"}, {}, "ab", {"a", "b"}, ""},
    {"TwoCodePointsFirstMissing", {"b"}, {}, "xb", {}, R"(merged token not in vocab: "x")"},
    {"TwoCodePointsSecondMissing", {"a"}, {}, "ax", {}, R"(merged token not in vocab: "x")"},
    {"LeftmostMissingReported", {"b"}, {}, "xby", {}, R"(merged token not in vocab: "x")"},
    {"MissingPartOfARule", {"b", "xb"}, {{"x", "b"}}, "xbx", {}, R"(merged token not in vocab: "x")"},
    {"ResultMissingStillApplied", {"a", "b"}, {{"a", "b"}}, "ab", {}, R"(merged token not in vocab: "ab")"},
    {"MissingResultAbsorbedLater", {"a", "b", "c", "abc"}, {{"a", "b"}, {"ab", "c"}}, "abc", {"abc"}, ""},
    {"RepeatedPairTakesLaterRank",
     {"a", "b", "c", "ab", "bc"},
     {{"b", "c"}, {"a", "b"}, {"b", "c"}},
     "abc",
     {"ab", "c"},
     ""},
    {"LowerRankFirst", {"a", "b", "c", "ab", "bc"}, {{"b", "c"}, {"a", "b"}}, "abc", {"a", "bc"}, ""},
    {"EmptyMergeList", {"a", "b", "c"}, {}, "abcab", {"a", "b", "c", "a", "b"}, ""},
    {"EmptyPartsNeverMatch", {"a", ""}, {{"", "a"}, {"a", ""}, {"", ""}}, "aa", {"a", "a"}, ""},
    {"UnknownCodePointNeverMerges", {"a", "aa"}, {{"a", "a"}}, "aaz", {}, R"(merged token not in vocab: "z")"},
    {"MultiByteMerges",
     {kE, kSun, kGrin, kE + kSun, kE + kSun + kGrin},
     {{kE, kSun}, {kE + kSun, kGrin}},
     kE + kSun + kGrin + kSun,
     {kE + kSun + kGrin, kSun},
     ""},
    {"MultiByteMissingJoin", {kE, kSun}, {{kE, kSun}}, kE + kSun, {}, "merged token not in vocab: \"" + kE + kSun + "\""},
    {"MessageQuotesTheSymbol", {"a"}, {}, "a\"", {}, R"(merged token not in vocab: "\"")"},
};

class BpeWord : public ::testing::TestWithParam<WordCase> {};

// A row with an error lists no tokens, so its expected ids stay empty, as compiled_outcome leaves
// them on failure.
TEST_P(BpeWord, EncodesAsExpected) {
  const WordCase& c = GetParam();
  std::vector<std::pair<std::string, std::uint32_t>> vocab;
  // The size is read before the element is added, so the first token gets 100, the second 101. A
  // row must not repeat a token: the map would keep the last id, while the search below finds the
  // first.
  for (const std::string& token : c.vocab) vocab.emplace_back(token, 100 + vocab.size());
  const BpeModel model = build_bpe_model(make_bpe_ir(vocab, c.merges));
  Outcome expected{{}, c.error};
  for (const std::string& token : c.tokens) {
    // Stops on a mistyped row, where the end iterator would otherwise give an id that no token
    // has.
    const auto at = std::find(c.vocab.begin(), c.vocab.end(), token);
    ASSERT_NE(at, c.vocab.end()) << token;
    expected.ids.push_back(100 + static_cast<std::uint32_t>(at - c.vocab.begin()));
  }
  BpeScratch scratch;
  EXPECT_EQ(compiled_outcome(c.word, model, scratch), expected);
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores, which
// binds the `name` of each row.
INSTANTIATE_TEST_SUITE_P(Cases, BpeWord, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BpeModel, TokensMayShareIdsAndUseTheWholeRange) {
  const BpeModel model = build_bpe_model(make_bpe_ir({{"a", 0xFFFFFFFFu}, {"b", 7}, {"ab", 7}}, {{"a", "b"}}));
  BpeScratch scratch;
  EXPECT_EQ(compiled_outcome("a", model, scratch), (Outcome{{0xFFFFFFFFu}, ""}));
  // Only a+b has a rule, so the word splits into ab, b, a. The two 7s come from different tokens,
  // and the largest 32-bit value is an ordinary id, not a marker for a missing one.
  EXPECT_EQ(compiled_outcome("abba", model, scratch), (Outcome{{7, 7, 0xFFFFFFFFu}, ""}));
}

// The scratch keeps longer arrays from earlier words; later words must not
// see their leftovers.
TEST(BpeModel, ScratchCarriesNothingBetweenWords) {
  // The words have five, two and three code points, so the later ones use only the front of what
  // the first one filled. An a+a entry left over at position 0 would wrongly merge the start of
  // "ab".
  const BpeModel model = build_bpe_model(make_bpe_ir({{"a", 1}, {"aa", 2}, {"b", 3}}, {{"a", "a"}}));
  BpeScratch scratch;
  EXPECT_EQ(compiled_outcome("aaaab", model, scratch), (Outcome{{2, 2, 3}, ""}));
  EXPECT_EQ(compiled_outcome("ab", model, scratch), (Outcome{{1, 3}, ""}));
  EXPECT_EQ(compiled_outcome("aab", model, scratch), (Outcome{{2, 3}, ""}));
}

// The IR still holds a token, so the empty arrays follow from the kind alone and not from an empty
// vocabulary.
TEST(BpeModel, OtherKindsGetAnEmptyModel) {
  vocab_ir::VocabIr ir = make_bpe_ir({{"a", 1}}, {});
  ir.kind = vocab_ir::ModelKind::WordPiece;
  const BpeModel model = build_bpe_model(ir);
  EXPECT_TRUE(model.token_ids.empty());
  EXPECT_TRUE(model.flat_code_points.empty());
}

struct QuoteCase {
  std::string symbol;
  // Includes the enclosing double quotes.
  std::string quoted;
};

class Quote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, EscapesAsExpected) { EXPECT_EQ(quote_symbol(GetParam().symbol), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Quote,
    ::testing::Values(QuoteCase{"x", R"("x")"}, QuoteCase{"a\\b", R"("a\\b")"}, QuoteCase{"\"", R"("\"")"},
                      QuoteCase{"it's", R"("it's")"}, QuoteCase{std::string("a\0b", 3), R"("a\0b")"},
                      QuoteCase{"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
                      QuoteCase{"a b", R"("a b")"},                          // U+0020 prints
                      QuoteCase{"\xC2\xA0\xE3\x80\x80", R"("\u{a0}\u{3000}")"},  // other Zs
                      QuoteCase{"\xC2\xAD\xE2\x80\x8B", R"("\u{ad}\u{200b}")"},  // Cf
                      QuoteCase{"\xE2\x80\xA8", R"("\u{2028}")"},                // Zl
                      QuoteCase{"\xEE\x80\x80", R"("\u{e000}")"},                // Co
                      QuoteCase{"\xCD\xB8\xF4\x8F\xBF\xBF", R"("\u{378}\u{10ffff}")"},  // Cn
                      QuoteCase{"e\xCC\x81", R"("e\u{301}")"},                   // Mn
                      QuoteCase{"\xD2\x88", R"("\u{488}")"},                     // Me
                      QuoteCase{"\xE0\xA6\xBE", R"("\u{9be}")"},                 // Mc, Grapheme_Extend
                      QuoteCase{"\xE0\xA4\x83", "\"\xE0\xA4\x83\""},             // Mc, not Grapheme_Extend
                      QuoteCase{"\xE2\x80\x8C", R"("\u{200c}")"},                // ZWNJ
                      QuoteCase{"\xF3\xA0\x80\xA0", R"("\u{e0020}")"},           // tag space
                      QuoteCase{kE + kSun + kGrin, "\"" + kE + kSun + kGrin + "\""}));

}  // namespace
}  // namespace walker
