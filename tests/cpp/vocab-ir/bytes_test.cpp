#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vocab-ir/bytes.h"

namespace {

// The inline byte comparison of the string map and the word cache against
// memcmp: every size up to 40, equal slices and slices that differ in one
// byte at each position.
TEST(Bytes, SameBytesAgreesWithMemcmp) {
  std::string a(40, 'x');
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('a' + i % 26);
  for (std::size_t size = 0; size <= a.size(); ++size) {
    std::string b = a;
    ASSERT_TRUE(vocab_ir::same_bytes(a.data(), b.data(), size)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      b[at] = '#';
      ASSERT_EQ(vocab_ir::same_bytes(a.data(), b.data(), size), std::memcmp(a.data(), b.data(), size) == 0) << size << " " << at;
      b[at] = a[at];
    }
  }
}

}  // namespace
