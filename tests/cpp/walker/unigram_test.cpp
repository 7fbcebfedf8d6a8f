// Unigram encoder: best-total segmentation over byte offsets, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "word_encoder_check.h"
#include "reference/unigram_reference.h"
#include "trie-builder/trie_builder.h"
#include "walker/unigram_encoder.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Encodes behind an id already in `out` and checks that it survives; returns
// the word's ids separated by spaces, or "error: " and the message.
std::string encode_text(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                        std::optional<std::uint32_t> unk_id, walker::UnigramScratch& scratch) {
  return word_check::ids_text(
      [&](std::vector<std::uint32_t>& out) { return walker::unigram_encode(word, trie, unk_id, scratch, out); });
}

std::string failed(const std::string& word) { return "error: unigram tokenization failed for `" + word + "`"; }

struct Case {
  const char* name;
  reference::UnigramVocab vocab;
  std::optional<std::uint32_t> unk_id;
  std::string word;
  std::string expected;
};

// a = 0 and b = 1 at -1 each; ab = 2 at `ab_score`.
reference::UnigramVocab a_b_ab(float ab_score) {
  return {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"a", -1.0f}, {"b", -1.0f}, {"ab", ab_score}}};
}

const std::string kEuro = "\xE2\x82\xAC";  // three bytes, in no token below

std::vector<Case> cases() {
  using Tokens = std::map<std::string, std::uint32_t>;
  return {
      {"whole_better", a_b_ab(-1.5f), {}, "ab", "2"},
      {"pieces_better", a_b_ab(-2.5f), {}, "ab", "0 1"},
      {"tie_keeps_first_found", a_b_ab(-2.0f), {}, "ab", "2"},
      // In 32-bit floats -0.1 + -0.2 rounds to -0.3 and ties; in doubles the
      // pieces would win.
      {"float_sums", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"a", -0.1f}, {"b", -0.2f}, {"ab", -0.3f}}}, {}, "ab", "2"},
      // a has no score: a, b totals exactly -11.
      {"missing_score_ties", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"b", -1.0f}, {"ab", -11.0f}}}, {}, "ab", "2"},
      {"missing_score_beats", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"b", -1.0f}, {"ab", -11.001f}}}, {}, "ab", "0 1"},
      {"last_repeated_score", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"ab", -1.5f}, {"a", -1.0f}, {"b", -1.0f}, {"ab", -2.5f}}}, {}, "ab", "0 1"},
      {"token_splits_better", {{{"abc", 0}, {"a", 1}, {"bc", 2}}, {{"abc", -5.0f}, {"a", -1.0f}, {"bc", -1.0f}}}, {}, "abc", "1 2"},
      {"unknown_ascii_one_unk", {{{"a", 0}, {"<unk>", 9}}, {{"a", -1.0f}}}, 9, "xa", "9 0"},
      {"unknown_three_bytes_three_unks", {{{"a", 0}, {"<unk>", 9}}, {{"a", -1.0f}}}, 9, kEuro, "9 9 9"},
      {"unk_spelled_out_is_a_token", {{{"a", 0}, {"<unk>", 9}}, {{"<unk>", -3.0f}}}, 9, "<unk>", "9"},
      // The UNK step costs -10 whatever the UNK token's score, and replaces
      // a token's total only when strictly better: -1 + -10 beats ab at -12
      // and ties ab at -11.
      {"unk_step_beats_worse_token", {{{"a", 0}, {"ab", 1}, {"<unk>", 9}}, {{"a", -1.0f}, {"ab", -12.0f}, {"<unk>", 5.0f}}}, 9, "ab", "0 9"},
      {"unk_step_tie_keeps_token", {{{"a", 0}, {"ab", 1}, {"<unk>", 9}}, {{"a", -1.0f}, {"ab", -11.0f}}}, 9, "ab", "1"},
      {"unk_absent_fails", {{{"a", 0}}, {{"a", -1.0f}}}, {}, "a" + kEuro, failed("a" + kEuro)},
      {"unk_absent_fails_on_first_byte", {{{"a", 0}}, {{"a", -1.0f}}}, {}, "xa", failed("xa")},
      // A useless candidate still suppresses the UNK step at its offset.
      {"nan_never_updates", {{{"a", 0}, {"b", 1}}, {{"a", kNan}, {"b", -1.0f}}}, 9, "ab", "9"},
      {"nan_no_unk_fails", {{{"a", 0}, {"b", 1}}, {{"a", kNan}, {"b", -1.0f}}}, {}, "ab", failed("ab")},
      {"nan_bypassed", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"a", kNan}, {"b", -1.0f}, {"ab", -5.0f}}}, {}, "ab", "2"},
      {"minus_inf_unreachable", {{{"a", 0}, {"b", 1}}, {{"a", -kInf}, {"b", -1.0f}}}, 9, "ab", "9"},
      {"plus_inf_then_minus_inf_is_nan", {{{"a", 0}, {"b", 1}}, {{"a", kInf}, {"b", -kInf}}}, 9, "ab", "9"},
      {"plus_inf_wins", {{{"a", 0}, {"b", 1}, {"ab", 2}}, {{"a", kInf}, {"b", -1.0f}, {"ab", 100.0f}}}, {}, "ab", "0 1"},
      // A token of zero bytes never matches, so a NUL byte (the root's own
      // slot) is crossed by UNK or fails.
      {"empty_token_not_matched", {{{"", 4}}, {{"", 100.0f}}}, 9, std::string(2, '\0'), "9 9"},
      {"empty_token_no_unk", {{{"", 4}, {"a", 1}}, {{"", 100.0f}}}, {}, std::string("a\0", 2), failed(std::string("a\0", 2))},
      {"empty_vocab_unk", {Tokens{}, {}}, 0, std::string(1, '\0'), "0"},
      {"empty_vocab_no_unk", {Tokens{}, {}}, {}, std::string(1, '\0'), failed(std::string(1, '\0'))},
      {"nul_token", {{{std::string(1, '\0'), 3}}, {}}, {}, std::string(2, '\0'), "3 3"},
  };
}

TEST(UnigramEncode, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(c.vocab));
    walker::UnigramScratch scratch;
    EXPECT_EQ(encode_text(c.word, trie, c.unk_id, scratch), c.expected);
  }
}

// One scratch serves words of any length in any order, as within one call.
TEST(UnigramEncode, ScratchReusedAcrossWords) {
  const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(a_b_ab(-1.5f)));
  walker::UnigramScratch scratch;
  const std::string long_word(1'000'000, 'a');
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(walker::unigram_encode(long_word + "b", trie, {}, scratch, out).ok());
  ASSERT_EQ(out.size(), long_word.size());
  EXPECT_EQ(out.back(), 2u);
  EXPECT_EQ(encode_text("b", trie, {}, scratch), "1");
  EXPECT_EQ(encode_text("x", trie, 7, scratch), "7");
  EXPECT_EQ(encode_text("bab", trie, {}, scratch), "1 2");
  EXPECT_EQ(encode_text("bx", trie, {}, scratch), failed("bx"));
}

}  // namespace
