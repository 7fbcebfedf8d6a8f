// The byte alphabet's tables against its literal construction, in both
// directions, and the readings of vocabulary entries built on them.
#include "pipeline/byte-alphabet/byte_alphabet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walker/code_point.h"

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
  std::string all_bytes;
  std::string literal_spelled;
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(byte_alphabet::byte_spelling(static_cast<std::uint8_t>(byte)), spelling[byte]);
    EXPECT_EQ(byte_alphabet::spelled_byte(spelling[byte]), byte);
    used[spelling[byte]] = true;
    all_bytes.push_back(static_cast<char>(byte));
    char utf8[4];
    literal_spelled.append(utf8, walker::encode_code_point(spelling[byte], utf8));
  }
  for (char32_t cp = 0; cp < 0x200; ++cp) {
    if (!used[cp]) EXPECT_FALSE(byte_alphabet::spelled_byte(cp).has_value()) << static_cast<unsigned>(cp);
  }
  EXPECT_FALSE(byte_alphabet::spelled_byte(0x2581).has_value());
  EXPECT_FALSE(byte_alphabet::spelled_byte(0x10FFFF).has_value());

  // The UTF-8 table, every byte in one run, as the pre-tokenizer writes it.
  std::string spelled = "x";
  byte_alphabet::append_spelled(all_bytes, spelled);
  EXPECT_EQ(spelled, "x" + literal_spelled);
  EXPECT_TRUE(byte_alphabet::spelled_in_alphabet(literal_spelled));
  EXPECT_EQ(byte_alphabet::unspell(literal_spelled), all_bytes);
  EXPECT_EQ(byte_alphabet::canonical_spelling(literal_spelled), literal_spelled);
}

TEST(ByteAlphabet, EntriesOutsideTheAlphabetKeepTheirOwnBytes) {
  const std::string outside = "\xEF\xBD\x9C";  // a fullwidth bar
  std::string bytes;
  byte_alphabet::append_token_bytes("\xC4\xA0hi" + outside, bytes);  // "Ġhi" then the bar
  EXPECT_EQ(bytes, " hi" + outside);
  EXPECT_TRUE(byte_alphabet::spelled_in_alphabet("\xC4\xA0hi"));
  EXPECT_FALSE(byte_alphabet::spelled_in_alphabet("<" + outside));
  EXPECT_FALSE(byte_alphabet::unspell("<" + outside).has_value());
  // The bar's own three bytes, each spelled: "ï½ľ".
  EXPECT_EQ(byte_alphabet::canonical_spelling("<" + outside), "<\xC3\xAF\xC2\xBD\xC4\xBE");
  EXPECT_EQ(byte_alphabet::canonical_spelling(""), "");
}

}  // namespace
