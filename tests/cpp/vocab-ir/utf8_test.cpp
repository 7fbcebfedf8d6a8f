// The UTF-8 check, with its vector pass and without, against the literal
// decoder; faults are placed at every offset around the 32-byte blocks the
// vector pass works in, and sequences are cut off by the end of the text.
#include "vocab-ir/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "reference/utf8_reference.h"

namespace {

void expect_both_agree(std::string_view text) {
  const std::optional<std::size_t> expected = utf8_reference::invalid_offset(text);
  ASSERT_EQ(vocab_ir::find_invalid_utf8(text), expected) << ::testing::PrintToString(text);
  ASSERT_EQ(vocab_ir::find_invalid_utf8_plain(text), expected) << ::testing::PrintToString(text);
}

TEST(Utf8ValidationTest, RandomTextAgreesWithLiteralDecoder) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // Short texts stay below one block; long ones hold many, with a stray
    // byte now and then, or none at all.
    const std::size_t pieces = i % 2 == 0 ? 1 + rng() % 12 : 1 + rng() % 200;
    expect_both_agree(utf8_reference::random_text(rng, pieces, i % 3 != 0));
  }
}

// Every pair of a byte from 0x80 and any byte, followed by two bytes from
// the edges of the continuation ranges and beyond, at offsets that put the
// sequence on, across and after a block boundary, and once at the very end,
// where it may be cut off.
TEST(Utf8ValidationTest, EverySequenceStartAroundBlockEdges) {
  constexpr unsigned char kFollowers[] = {'a', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xE1, 0xF0};
  constexpr std::size_t kFollowerCount = sizeof kFollowers;
  std::string text;
  std::size_t round = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (std::size_t k = 0; k < kFollowerCount * kFollowerCount; ++k, ++round) {
        const std::size_t offset = 26 + round % 40;  // from 26 to 65: blocks end at 32 and 64
        text.assign(offset, 'x');
        text += {static_cast<char>(lead), static_cast<char>(second),
                 static_cast<char>(kFollowers[k % kFollowerCount]),
                 static_cast<char>(kFollowers[k / kFollowerCount])};
        if (round % 5 != 0) text.append(round % 37, 'y');
        expect_both_agree(text);
        if (round % 7 == 0) {
          for (std::size_t cut = 1; cut <= 3; ++cut) expect_both_agree(std::string_view(text).substr(0, offset + cut));
        }
      }
    }
  }
}

}  // namespace
