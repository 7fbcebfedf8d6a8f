// The block classifier against the character table, for every byte value
// in every lane of a block.
#include <gtest/gtest.h>

#include <cstdint>

#include "pipeline/regex/ascii_block.h"
#include "pipeline/regex/char_class.h"

namespace {

// Classifies a buffer of consecutive byte values one 64-byte block at a time and checks that bit j
// of each mask describes byte j of the block. The character table decides what letters, digits,
// spaces, controls and capitals must be; the masks for single characters are compared with the
// literal byte.
TEST(AsciiBlock, EveryByteInEveryLane) {
  for (unsigned shift = 0; shift < 64; shift += 13) {
    unsigned char bytes[256 + 64];
    // Unsigned subtraction wraps, so with shift 13 the buffer starts at 0xF3 and reaches 0x00 at
    // index 13.
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i - shift);
    for (unsigned block = 0; block < sizeof bytes; block += 64) {
      const regex::BlockMasks m = regex::classify_block<regex::kApostrophes | regex::kLineBreaks | regex::kControls |
                                                             regex::kCapitalLetters | regex::kSlashes>(bytes + block);
      for (unsigned j = 0; j < 64; ++j) {
        const unsigned char b = bytes[block + j];
        // Bytes from 0x80 up get no flags, so their letter, digit and space bits must be clear.
        const std::uint32_t flags = b < 0x80 ? regex::kAsciiFlags[b] : 0;
        const auto bit = [&](std::uint64_t mask) { return ((mask >> j) & 1) != 0; };
        SCOPED_TRACE(testing::Message() << "byte " << unsigned{b} << " in lane " << j);
        EXPECT_EQ(bit(m.high), b >= 0x80);
        EXPECT_EQ(bit(m.letters), (flags & regex::kLetter) != 0);
        EXPECT_EQ(bit(m.digits), (flags & regex::kNumber) != 0);
        EXPECT_EQ(bit(m.spaces), (flags & regex::kWhiteSpace) != 0);
        // Zero flags alone would also admit bytes from 0x80 up, hence the explicit range test.
        EXPECT_EQ(bit(m.others), b < 0x80 && (flags & (regex::kLetter | regex::kNumber | regex::kWhiteSpace)) == 0);
        // A control that is also whitespace, such as tab, belongs to spaces only.
        EXPECT_EQ(bit(m.controls), b < 0x80 && (flags & regex::kCc) != 0 && (flags & regex::kWhiteSpace) == 0);
        EXPECT_EQ(bit(m.blanks), b == ' ');
        EXPECT_EQ(bit(m.line_breaks), b == '\n' || b == '\r');
        EXPECT_EQ(bit(m.apostrophes), b == '\'');
        EXPECT_EQ(bit(m.capitals), b < 0x80 && (flags & regex::kLu) != 0);
        EXPECT_EQ(bit(m.slashes), b == '/');
      }
    }
  }
}

}  // namespace
