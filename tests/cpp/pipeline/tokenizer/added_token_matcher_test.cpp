// The added-token matcher against the literal leftmost-longest search, on
// random token sets and texts over a small alphabet (so tokens share
// prefixes, nest and overlap) and on the token set of a real file.
#include "pipeline/tokenizer/token_matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tokenizer::TokenMatch;

// Every position from `from` on, every token at it; the longest wins at the
// first position that has one. A repeated string keeps its last value.
std::optional<TokenMatch> literal_find(const std::vector<std::pair<std::string, std::uint32_t>>& tokens,
                                       std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    std::optional<TokenMatch> best;
    for (const auto& [token, value] : tokens) {
      if (token.empty() || text.substr(pos).substr(0, token.size()) != token) continue;
      if (!best || pos + token.size() >= best->end) best = TokenMatch{pos, pos + token.size(), value};
    }
    if (best) return best;
  }
  return std::nullopt;
}

void expect_same(const std::vector<std::pair<std::string, std::uint32_t>>& tokens, std::string_view text) {
  std::vector<std::pair<std::string_view, std::uint32_t>> views(tokens.begin(), tokens.end());
  const tokenizer::TokenMatcher matcher = tokenizer::build_token_matcher(views);
  for (std::size_t from = 0; from <= text.size(); ++from) {
    const auto fast = tokenizer::find_first_token(matcher, text, from);
    const auto slow = literal_find(tokens, text, from);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << text << " from " << from;
    if (!fast) continue;
    EXPECT_EQ(fast->start, slow->start) << text << " from " << from;
    EXPECT_EQ(fast->end, slow->end) << text << " from " << from;
    EXPECT_EQ(fast->value, slow->value) << text << " from " << from;
  }
}

std::string random_string(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
  std::string out(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
  for (char& c : out) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return out;
}

TEST(TokenMatcher, AgreesWithLiteralSearchOnRandomSets) {
  std::mt19937 rng(1234);
  // One, a few and many distinct first bytes take the three scans; a NUL
  // first byte matches the padding of the last bytes' copy, masked off.
  for (const std::string_view alphabet : {std::string_view("<"), std::string_view("ab<"), std::string_view("a\0<", 3),
                                          std::string_view("abcdef<")}) {
    for (int round = 0; round < 300; ++round) {
      std::vector<std::pair<std::string, std::uint32_t>> tokens;
      const int count = std::uniform_int_distribution<int>(0, 6)(rng);
      for (int i = 0; i < count; ++i) tokens.emplace_back(random_string(rng, alphabet, 4), i);
      expect_same(tokens, random_string(rng, std::string(alphabet) + "xyz", 48));
    }
  }
}

TEST(TokenMatcher, MultiByteTokensAndEmptySets) {
  const std::vector<std::pair<std::string, std::uint32_t>> tokens = {
      {"<｜begin▁of▁sentence｜>", 0}, {"<｜end▁of▁sentence｜>", 1}, {"<｜", 2}, {"▁", 3}, {"", 4}};
  expect_same(tokens, "x<｜begin▁of▁sentence｜><｜end▁of▁sentence<｜▁");
  expect_same({}, "anything");
  expect_same({{"", 0}}, "anything");
}

// Tokens of two bytes or more, whose first bytes stand alone all over the
// text (runs of spaces, as gpt-neox adds them): the two-byte filter must
// pass every real start, in the 16-byte scan and byte by byte after it,
// and at a text's last byte.
TEST(TokenMatcher, FirstBytesAloneAndInRuns) {
  std::vector<std::pair<std::string, std::uint32_t>> tokens = {
      {"  ", 0}, {"   ", 1}, {"    ", 2}, {"|||IP|||", 3}, {"<|x|>", 4}};
  expect_same(tokens, "a <|x|> b c d e f g h i j k l m n o  p   q    r     s|||IP||| |||IP|| <|x| x  ");
  expect_same(tokens, "one two three four five six seven eight nine ten eleven twelve |");
  tokens.emplace_back(" a", 5);
  tokens.emplace_back(" b", 6);
  expect_same(tokens, "x a b c  d   e a b c  d   e a b c  d   e  a");
}

}  // namespace
