// Word splitting against a literal version: decode every code point, test
// it against the list of the 25 separators, cut there. Random texts mix
// letters, controls, DEL, every separator, look-alikes, multi-byte
// characters whose continuation bytes carry a separator's number and
// characters that share a separator's lead byte; their lengths cross the
// splitter's sixteen-byte blocks, so words end inside, at and across block
// edges and in the overlapping last block. The real texts are the shared
// corpora, whole and line by line (each line a text of its own, as the
// short calls of a user give them).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"
#include "walker/whitespace.h"

namespace walker {
namespace {

const std::set<char32_t> kSeparators = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Byte ranges of the words, the literal way.
std::vector<std::pair<std::size_t, std::size_t>> literal_words(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_code_point(text.data() + pos);
    if (kSeparators.count(cp.value) != 0) {
      if (pos > start) words.emplace_back(start, pos - start);
      start = pos + cp.length;
    }
    pos += cp.length;
  }
  if (text.size() > start) words.emplace_back(start, text.size() - start);
  return words;
}

std::vector<std::pair<std::size_t, std::size_t>> split_words(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  const runeforge::Status status = for_each_word(text, [&](std::string_view word) {
    words.emplace_back(static_cast<std::size_t>(word.data() - text.data()), word.size());
    return runeforge::Status::success();
  });
  EXPECT_TRUE(status.ok());
  return words;
}

TEST(SplitDifferential, RandomTextsMatchTheLiteralSplit) {
  std::vector<char32_t> pool(kSeparators.begin(), kSeparators.end());
  for (char32_t cp = 0; cp < 0x80; ++cp) pool.push_back(cp);
  for (const char32_t cp : {0x80, 0x84, 0x86, 0x9F, 0xA1, 0xBF, 0x120, 0x1000, 0x1685, 0x1FFF, 0x200B, 0x2060,
                            0x20A0, 0x2FFF, 0x3001, 0x3085, 0x3FFF, 0xFEFF, 0x180E, 0x10085, 0x1F600}) {
    pool.push_back(cp);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    for (std::size_t n = rng() % (round % 2 == 0 ? 24 : 80); n > 0; --n) {
      // Letters most of the time, as in text, so runs of printable ASCII form.
      const char32_t cp = rng() % 3 == 0 ? pool[rng() % pool.size()] : static_cast<char32_t>('a' + rng() % 26);
      char bytes[4];
      text.append(bytes, encode_code_point(cp, bytes));
    }
    ASSERT_EQ(split_words(text), literal_words(text)) << "round " << round;
  }
}

TEST(SplitDifferential, SharedCorporaMatchTheLiteralSplit) {
  for (const char* name : test_files::kCorpora) {
    const std::string text = test_files::read_file(test_files::data_folder() / "text" / name);
    if (text.empty()) GTEST_SKIP() << "the shared data folder is absent (set RUNEFORGE_DATA)";
    ASSERT_EQ(split_words(text), literal_words(text)) << name;
    for (std::size_t begin = 0; begin < text.size();) {
      const std::size_t end = std::min(text.find('\n', begin), text.size());
      const std::string_view line = std::string_view(text).substr(begin, end - begin);
      ASSERT_EQ(split_words(line), literal_words(line)) << name << " byte " << begin;
      begin = end + 1;
    }
  }
}

}  // namespace
}  // namespace walker
