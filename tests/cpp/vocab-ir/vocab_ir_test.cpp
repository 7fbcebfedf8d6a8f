// build_vocab_ir: kind selection, merge ranking and splitting, the sections
// each kind keeps, and the Unigram score check.
#include "vocab-ir/vocab_ir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using vocab_ir::HfModel;
using vocab_ir::JoinedMerge;
using vocab_ir::ModelKind;
using vocab_ir::PairMerge;
using vocab_ir::VocabIr;
using namespace std::string_literals;
using Scores = vocab_ir::ScoreList;
using Merges = vocab_ir::HfMerges;

// Starting model for the tests below: `b` and `ab` share id 1, and 70000 leaves a gap in the ids
// and does not fit in 16 bits, so a build that assumed unique, dense or short ids would show up.
// Merges, scores and prefix stay unset; each test fills in what it needs.
HfModel model_of(std::string type) {
  HfModel model;
  model.type = std::move(type);
  model.vocab = {{"a", 0}, {"b", 1}, {"ab", 1}, {"z", 70000}};
  return model;
}

// "" on success, else the message the build failed with.
std::string build_fault(HfModel model) {
  runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
  if (result.ok()) return "";
  // A non-fatal check, because gtest's ASSERT macros need a function returning void; a wrong shape
  // is recorded and the message is still compared by the caller.
  EXPECT_EQ(result.error().shape(), runeforge::ErrorShape::Message);
  return std::string(result.error().render());
}

TEST(VocabIrTest, KindsByExactTag) {
  const std::pair<std::string, ModelKind> kinds[] = {
      {"BPE", ModelKind::Bpe}, {"WordPiece", ModelKind::WordPiece}, {"Unigram", ModelKind::Unigram}};
  for (const auto& [type, kind] : kinds) {
    runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(model_of(type));
    ASSERT_TRUE(result.ok()) << type;
    EXPECT_EQ(result.value().kind, kind);
    EXPECT_EQ(result.value().vocab.size(), 4u);
  }
  // Near misses in case, padding and embedded NULs. The `s` suffix keeps the NUL in the string:
  // "BPE\0"s has four bytes, and cut at the NUL it would pass as BPE.
  for (const std::string type : {"bpe"s, "Bpe"s, " BPE"s, "BPE "s, "wordpiece"s, "UNIGRAM"s, ""s, "BPE\0"s, "B\0PE"s}) {
    EXPECT_EQ(build_fault(model_of(type)), "unsupported model type: " + type) << type;
  }
}

TEST(VocabIrTest, TypeIsCheckedBeforeScores) {
  HfModel model = model_of("unigram");
  // `missing` is not in the vocab, so this model has two faults; the message tells which one is
  // met first.
  model.vocab_scores = Scores{{"missing", 1.0f}};
  EXPECT_EQ(build_fault(std::move(model)), "unsupported model type: unigram");
}

TEST(VocabIrTest, JoinedRulesSplitAtTheFirstSpace) {
  // Left is what precedes the first space, right is all that follows it, later spaces included: "a
  // b" gives "a" and " b". Without a space the whole text goes left, so "ab" and "ab " end up as
  // the same pair. Literals are broken after \xA0 because a following `b` or `c` is a hex digit
  // and would be read into the escape.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"a b", {"a", "b"}},
      {"a b c", {"a", "b c"}},
      {"a  b", {"a", " b"}},
      {" ab", {"", "ab"}},
      {"ab ", {"ab", ""}},
      {"ab", {"ab", ""}},
      {"", {"", ""}},
      {" ", {"", ""}},
      {"a\tb", {"a\tb", ""}},
      {"a\nb", {"a\nb", ""}},
      {"a\xC2\xA0" "b", {"a\xC2\xA0" "b", ""}},  // a no-break space does not split
      {"\xC4\xA0the \xC4\xA0" "cat", {"\xC4\xA0the", "\xC4\xA0" "cat"}},
  };
  for (const auto& [text, parts] : cases) {
    HfModel model = model_of("BPE");
    model.merges.emplace().push_back(JoinedMerge{text});
    runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
    ASSERT_TRUE(result.ok());
    // Must stop the test on failure, since the next lines index the first rule.
    ASSERT_EQ(result.value().merges.size(), 1u);
    EXPECT_EQ(result.value().merges[0].left, parts.first) << text;
    EXPECT_EQ(result.value().merges[0].right, parts.second) << text;
  }
}

// Both forms share one count, so the ranks run 0 to 3 across the mix. The last pair also shows
// that merge parts need not be in the vocab.
TEST(VocabIrTest, RanksArePositionsWhateverTheForm) {
  HfModel model = model_of("BPE");
  model.merges.emplace();
  model.merges->push_back(JoinedMerge{"a b"});
  model.merges->push_back(PairMerge{"c d", ""});  // a pair is taken as it is, spaces included
  model.merges->push_back(JoinedMerge{"e f"});
  model.merges->push_back(PairMerge{"missing", "from vocab"});
  runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
  ASSERT_TRUE(result.ok());
  const std::vector<std::tuple<std::string, std::string, std::uint32_t>> expected = {
      {"a", "b", 0}, {"c d", "", 1}, {"e", "f", 2}, {"missing", "from vocab", 3}};
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> got;
  for (const vocab_ir::MergeRule& rule : result.value().merges) got.emplace_back(rule.left, rule.right, rule.rank);
  EXPECT_EQ(got, expected);
}

// Each kind keeps only its own sections; what it drops is not checked.
TEST(VocabIrTest, SectionsByKind) {
  // The two numbers are the entries expected after the build; 0 means the kind drops that section
  // although the model supplied it.
  struct Case {
    const char* type;
    std::size_t merges;
    std::size_t scores;
  };
  for (const Case& c : {Case{"BPE", 2, 0}, Case{"WordPiece", 0, 0}, Case{"Unigram", 0, 3}}) {
    HfModel model = model_of(c.type);
    model.merges = Merges{JoinedMerge{"a b"}, PairMerge{"x", "y"}};
    // `a` appears twice, so a count of 3 also shows that repeats are not collapsed.
    model.vocab_scores = Scores{{"a", -1.0f}, {"b", 0.5f}, {"a", -2.0f}};
    // Added only where scores are dropped: the build must ignore this unknown token, whereas for
    // Unigram it would be an error.
    if (c.scores == 0) model.vocab_scores->emplace_back("not in vocab", 0.0f);
    runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
    ASSERT_TRUE(result.ok()) << c.type;
    EXPECT_EQ(result.value().merges.size(), c.merges) << c.type;
    EXPECT_EQ(result.value().scores.size(), c.scores) << c.type;
  }
}

TEST(VocabIrTest, AbsentOrEmptyMergesGiveNoRules) {
  // False leaves the optional unset, true makes it hold an empty list; the result must not tell
  // them apart.
  for (const bool present : {false, true}) {
    HfModel model = model_of("BPE");
    if (present) model.merges.emplace();
    runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().merges.empty());
  }
}

TEST(VocabIrTest, UnigramScoresKeepFileOrderAndRepeats) {
  HfModel model = model_of("Unigram");
  model.vocab_scores = Scores{{"b", 0.5f}, {"a", -1.0f}, {"b", -3.0f}};
  runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
  ASSERT_TRUE(result.ok());
  // Compared as a sequence of pairs, since a lookup by token could hide a lost repeat or a changed
  // order. `b` comes before `a` here, unlike in the vocab.
  std::vector<std::pair<std::string, float>> got;
  for (const auto& [token, score] : result.value().scores) got.emplace_back(token, score);
  const std::vector<std::pair<std::string, float>> expected = {{"b", 0.5f}, {"a", -1.0f}, {"b", -3.0f}};
  EXPECT_EQ(got, expected);
}

TEST(VocabIrTest, UnigramWithoutScoresBuilds) {
  runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(model_of("Unigram"));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().scores.empty());
}

TEST(VocabIrTest, UnigramScoreTokenMissingFromVocabFails) {
  HfModel model = model_of("Unigram");
  // `a` passes, then both `x` and `y` are missing; the message names the first in score order.
  model.vocab_scores = Scores{{"a", 0.0f}, {"x", 0.0f}, {"y", 0.0f}};
  EXPECT_EQ(build_fault(std::move(model)), "unigram score token `x` missing from vocab table");

  HfModel empty = model_of("Unigram");
  empty.vocab.clear();
  empty.vocab_scores = Scores{{"first", 0.0f}, {"second", 0.0f}};
  EXPECT_EQ(build_fault(std::move(empty)), "unigram score token `first` missing from vocab table");
}

// Scores usually come in the vocab's own order (a, b, ab, z here), which the
// check takes as a shortcut; out of that order, or past the vocab's end,
// every token is still looked up, and only a missing one fails.
TEST(VocabIrTest, ScoreTokensInAnyOrderAgainstTheVocab) {
  // The second case is the vocab order rotated by one, so no token sits at its own position. The
  // third has six scores for four entries. In the fourth, `zz` fails in the place of `ab` although
  // `z` after it would match. The last needs the `s` suffix on token and message alike, or the NUL
  // and what follows would be lost.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "b", "ab", "z"}, ""},
      {{"b", "ab", "z", "a"}, ""},
      {{"a", "b", "ab", "z", "z", "a"}, ""},
      {{"a", "b", "zz", "z"}, "unigram score token `zz` missing from vocab table"},
      {{"a", "b", "ab", "z", "abc"}, "unigram score token `abc` missing from vocab table"},
      {{"a", "b", "a\0"s}, "unigram score token `a\0` missing from vocab table"s},
  };
  for (const auto& [tokens, fault] : cases) {
    HfModel model = model_of("Unigram");
    model.vocab_scores.emplace();
    for (const std::string& token : tokens) model.vocab_scores->emplace_back(token, 0.0f);
    EXPECT_EQ(build_fault(std::move(model)), fault) << tokens.size();
  }
}

TEST(VocabIrTest, PrefixAndVocabPassUnchanged) {
  // Unset and "" are separate cases: comparing optionals fails if the build turns one into the
  // other.
  const std::optional<std::string> prefixes[] = {std::nullopt, "", "##", "\xE2\x96\x81"};
  for (const char* type : {"BPE", "WordPiece", "Unigram"}) {
    for (const std::optional<std::string>& prefix : prefixes) {
      HfModel model = model_of(type);
      model.continuing_subword_prefix = prefix;
      // Copied before the build, because the model is moved into it and cannot be read afterwards.
      const vocab_ir::StringMap<std::uint32_t> vocab = model.vocab;
      runeforge::Result<VocabIr> result = vocab_ir::build_vocab_ir(std::move(model));
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value().continuing_subword_prefix, prefix) << type;
      EXPECT_EQ(result.value().vocab, vocab) << type;
    }
  }
}

}  // namespace
