/*
 * Checks the separator predicate and the word walk built for UTF-8 text against a hand-written set
 * of code points. One helper encodes a code point to bytes, and another runs the walk and collects
 * its words, so most tests compare a short text with a list of expected words. The last two tests
 * call the walk directly, because they look at where the words lie in memory and at how an error
 * from the callback ends it.
 */
#include "walker/whitespace.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace walker {
namespace {

// A set drops duplicates, so an entry typed twice would show up as a size below 25.
const std::set<char32_t> kWhiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

std::string utf8(char32_t cp) {
  char bytes[4];
  return std::string(bytes, encode_code_point(cp, bytes));
}

// Copies each word, since callers pass temporary strings and views into them would dangle once the
// call's full expression ends.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  const runeforge::Status status = for_each_word(text, [&](std::string_view word) {
    words.emplace_back(word);
    return runeforge::Status::success();
  });
  EXPECT_TRUE(status.ok());
  return words;
}

TEST(Whitespace, ExactlyTheTwentyFiveCodePoints) {
  ASSERT_EQ(kWhiteSpace.size(), 25u);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    ASSERT_EQ(is_whitespace(cp), kWhiteSpace.count(cp) == 1) << std::hex << "U+" << static_cast<unsigned>(cp);
  }
}

TEST(Whitespace, EverySeparatorSplitsTwoWords) {
  for (const char32_t cp : kWhiteSpace) {
    // The second word starts with a multi-byte character, so skipping too few or too many
    // separator bytes would change it.
    const std::vector<std::string> expected = {"ab", "\xC3\xA9"};
    EXPECT_EQ(words_of("ab" + utf8(cp) + "\xC3\xA9"), expected) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Whitespace, LookAlikesStayInsideTheWord) {
  for (const char32_t cp : {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1D, 0x1E, 0x1F, 0x200C, 0x2060, 0x00AD}) {
    const std::string word = "a" + utf8(cp) + "b";
    EXPECT_EQ(words_of(word), std::vector<std::string>{word}) << std::hex << static_cast<unsigned>(cp);
  }
}

// Continuation bytes 0x85 and 0xA0 carry the numbers of two separators, and
// U+3001 shares its first two bytes with U+3000.
TEST(Whitespace, MultiByteNeighboursAreNotSeparators) {
  // U+0120 is C4 A0 and U+0145 is C5 85 in UTF-8.
  const std::string g = utf8(0x120), n = utf8(0x145), comma = utf8(0x3001), emoji = utf8(0x1F600);
  EXPECT_EQ(words_of(g + n + emoji), std::vector<std::string>{g + n + emoji});
  EXPECT_EQ(words_of(comma + utf8(0x3000) + comma), (std::vector<std::string>{comma, comma}));
  EXPECT_EQ(words_of(utf8(0x1680) + g + utf8(0x2009) + utf8(0x200A) + emoji + utf8(0x85)),
            (std::vector<std::string>{g, emoji}));
}

TEST(Whitespace, RunsAndEndsMakeNoWords) {
  const std::vector<std::string> two = {"one", "two"};
  for (const std::string text : {"one two", "  one \t\n two  ", "\r\none\xC2\xA0\xC2\xA0two\xE3\x80\x80"}) {
    EXPECT_EQ(words_of(text), two) << text;
  }
  EXPECT_TRUE(words_of("").empty());
  // Ends in U+2028 and U+0085, so multi-byte separators are also covered without a word beside
  // them.
  EXPECT_TRUE(words_of(" \t\n\xE2\x80\xA8\xC2\x85").empty());
}

TEST(Whitespace, WordsAreSlicesOfTheText) {
  const std::string text = " ab  cd";
  std::vector<const char*> starts;
  EXPECT_TRUE(for_each_word(text, [&](std::string_view word) {
                starts.push_back(word.data());
                return runeforge::Status::success();
              }).ok());
  // The words begin at offsets 1 and 5; comparing addresses rules out copies.
  EXPECT_EQ(starts, (std::vector<const char*>{text.data() + 1, text.data() + 5}));
}

TEST(Whitespace, FirstFailureStopsTheWalk) {
  std::vector<std::string> seen;
  runeforge::Status status = for_each_word("a b c d", [&](std::string_view word) -> runeforge::Status {
    seen.emplace_back(word);
    if (word == "b") return runeforge::ErrorChain::from_message("no b");
    return runeforge::Status::success();
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().render(), "no b");
  // "b" is recorded before its callback fails, while "c" and "d" are never visited.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace walker
