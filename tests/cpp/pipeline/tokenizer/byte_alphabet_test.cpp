// The byte alphabet against its literal construction, and the lossy UTF-8
// reading against a table of ill-formed inputs (one U+FFFD per maximal
// ill-formed subsequence).
#include "pipeline/tokenizer/byte_alphabet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The alphabet as it is usually written down: printable bytes keep their
// code point, the others take 256, 257, ... in byte order.
std::vector<char32_t> literal_alphabet() {
  std::vector<char32_t> spelling(256);
  char32_t next = 256;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool printable = (byte >= 0x21 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
    spelling[byte] = printable ? byte : next++;
  }
  return spelling;
}

TEST(ByteAlphabet, EveryByteRoundTripsAndNothingElseIsSpelled) {
  const std::vector<char32_t> spelling = literal_alphabet();
  std::vector<bool> used(0x200, false);
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(tokenizer::byte_of_char(spelling[byte]), byte);
    used[spelling[byte]] = true;
  }
  for (char32_t cp = 0; cp < 0x200; ++cp) {
    if (!used[cp]) EXPECT_FALSE(tokenizer::byte_of_char(cp).has_value()) << static_cast<unsigned>(cp);
  }
  EXPECT_FALSE(tokenizer::byte_of_char(0x2581).has_value());
  std::string bytes;
  tokenizer::append_token_bytes("\xC4\xA0hi\xEF\xBD\x9C", bytes);  // "Ġhi" then a fullwidth bar outside the alphabet
  EXPECT_EQ(bytes, " hi\xEF\xBD\x9C");
  EXPECT_TRUE(tokenizer::spelled_in_alphabet("\xC4\xA0hi"));
  EXPECT_FALSE(tokenizer::spelled_in_alphabet("<\xEF\xBD\x9C"));
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"a\x80" "b", "a" + r + "b"},
      {"\xE2\x82", r},                     // cut short: one replacement
      {"\xE2\x82" "a", r + "a"},
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},                 // overlong lead: each byte alone
      {"\xED\xA0\x80", r + r + r},         // surrogate: second byte out of range
      {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
      {"\xFF", r},
  };
  for (const auto& c : cases) {
    std::string out;
    tokenizer::append_utf8_lossy(c.in, out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
