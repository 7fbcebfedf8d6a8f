// The lossy UTF-8 reading against a table of ill-formed inputs (one U+FFFD
// per maximal ill-formed subsequence).
#include "pipeline/byte-alphabet/utf8_lossy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    byte_alphabet::append_utf8_lossy(c.in, out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
