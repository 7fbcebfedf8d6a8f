// Base64 as character maps are stored: the accepted spellings, the refused
// ones, and a round trip through the tests' encoder on random bytes.
#include "pipeline/normalizers/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pipeline/normalizers/charsmap_builder.h"

namespace {

TEST(Base64, Spellings) {
  const struct {
    const char* text;
    const char* decoded;  // nullptr: refused
  } cases[] = {
      {"", ""},          {"YQ==", "a"},    {"YQ", "a"},       {"YWI=", "ab"},   {"YWI", "ab"},
      {"YWJj", "abc"},   {"YWJjZA==", "abcd"},                {"+/+/", "\xfb\xff\xbf"},
      {"Y", nullptr},    {"YQ=", nullptr}, {"YWJj=", nullptr}, {"YQ===", nullptr}, {"Y=Q=", nullptr},
      {"YR==", nullptr},  // the unused bits of the last character are not zero
      {"YWJ=", nullptr}, {"YWK=", nullptr}, {"YW J", nullptr}, {"YW-j", nullptr}, {"YWJj\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = normalizers::decode_base64(c.text);
    if (c.decoded == nullptr) {
      EXPECT_FALSE(decoded.has_value());
    } else {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, c.decoded);
    }
  }
}

TEST(Base64, RoundTrip) {
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 40, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const auto decoded = normalizers::decode_base64(charsmap_test::base64(bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes);
  }
}

}  // namespace
