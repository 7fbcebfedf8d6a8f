// ScoreList: entries read back in order with their bytes and exact scores,
// an entry appended from a view of the list itself, and a decoded file's
// scores against the entries it was written from.
#include "vocab-ir/score_list.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocab-ir/hf_json.h"

namespace {

using vocab_ir::ScoreList;
using namespace std::literals;

// Scores by bit pattern, so -0.0 and 0.0 differ and a NaN matches itself.
using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

Entries entries_of(const ScoreList& list) {
  Entries out;
  for (const auto& [token, score] : list) out.emplace_back(token, std::bit_cast<std::uint32_t>(score));
  return out;
}

std::pair<std::string, std::uint32_t> entry(std::string token, float score) {
  return {std::move(token), std::bit_cast<std::uint32_t>(score)};
}

TEST(ScoreListTest, EntriesReadBackInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<std::string, float> cases[] = {
      {"", 0.0f},
      {"a", -0.0f},
      {"\0"s, -1.5f},
      {"a\0b\0"s, inf},
      {std::string(300, 'x'), -inf},
      {"", nan},
      {"a", 2.5f},
      {"\xE2\x96\x81the", -3.25f},
      {std::string(16, '\0'), 1e-45f},
  };
  ScoreList list;
  Entries expected;
  for (const auto& [token, score] : cases) {
    list.emplace_back(token, score);
    expected.push_back(entry(token, score));
  }
  ASSERT_EQ(list.size(), std::size(cases));
  EXPECT_EQ(entries_of(list), expected);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].first, cases[i].first) << i;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(list[i].second), std::bit_cast<std::uint32_t>(cases[i].second)) << i;
  }

  const ScoreList listed = {{"", 1.0f}, {"b\0c"sv, -2.0f}, {"b", 3.0f}};
  EXPECT_EQ(entries_of(listed), (Entries{entry("", 1.0f), entry("b\0c"s, -2.0f), entry("b", 3.0f)}));
  EXPECT_TRUE(ScoreList().empty());
  EXPECT_EQ(ScoreList().begin(), ScoreList().end());
}

// Each append may regrow the arena the view points into.
TEST(ScoreListTest, EmplaceBackOfItsOwnEntry) {
  const std::string long_token(40, 'q');
  ScoreList list = {{"ab", 1.0f}, {long_token, 2.0f}};
  Entries expected = {entry("ab", 1.0f), entry(long_token, 2.0f)};
  for (std::size_t i = 0; i < 200; ++i) {
    const auto [token, score] = list[list.size() - 1 - i % 2];
    const std::string copy(token);
    list.emplace_back(token, score + 1.0f);
    expected.push_back(entry(copy, score + 1.0f));
  }
  EXPECT_EQ(entries_of(list), expected);
}

// A file shaped like a trained one: escaped word-start marks, NUL bytes,
// tokens past any inline string size, a score per vocabulary token.
TEST(ScoreListTest, DecodedFileMatchesItsEntries) {
  std::string vocab;
  std::string scores;
  Entries expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = std::to_string(i * 7919 % 100003) + std::string(i % 37, static_cast<char>('a' + i % 26));
    const std::string escaped = (i % 3 == 0 ? "\\u2581" : "") + body + (i % 5 == 0 ? "\\u0000" : "");
    const std::string token = (i % 3 == 0 ? "\xE2\x96\x81" : "") + body + (i % 5 == 0 ? "\0"s : "");
    const float score = -static_cast<float>(i) / 8.0f;
    vocab += (i ? ", \"" : "\"") + escaped + "\": " + std::to_string(i);
    scores += (i ? ", [\"" : "[\"") + escaped + "\", " + std::to_string(score) + "]";
    expected.push_back(entry(token, score));
  }
  const std::string text =
      R"({"model": {"type": "Unigram", "vocab": {)" + vocab + R"(}, "vocab_scores": [)" + scores + "]}}";
  const runeforge::Result<vocab_ir::HfJson> result = vocab_ir::parse_tokenizer_json(text);
  ASSERT_TRUE(result.ok()) << result.error().lower()->description;
  ASSERT_TRUE(result.value().model.vocab_scores.has_value());
  EXPECT_EQ(entries_of(*result.value().model.vocab_scores), expected);
}

}  // namespace
