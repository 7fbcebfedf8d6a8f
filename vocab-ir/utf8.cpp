#include "vocab-ir/utf8.h"

#include <bit>
#include <cstdint>

#include "vocab-ir/bytes.h"
#include "vocab-ir/utf8_avx2.h"

namespace vocab_ir {
namespace {

// Definition files are mostly ASCII, so skip it eight bytes at a time; the
// first byte at or above 0x80 in a word is found without a byte loop.
std::size_t skip_ascii(const unsigned char* s, std::size_t i, std::size_t n) {
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t high = load_u64(s + i) & kHighBitOfEach) return i + std::countr_zero(high) / 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

// The second byte's range excludes overlong forms (E0, F0), surrogates (ED)
// and code points above U+10FFFF (F4).
Utf8Prefix well_formed_prefix(const unsigned char* s, std::size_t n) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return {1, true};
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, false};
  }
  std::size_t got = 1;
  if (got < n && s[1] >= low && s[1] <= high) ++got;
  if (got == 2) {
    while (got < length && got < n && (s[got] & 0xC0) == 0x80) ++got;
  }
  return {got, got == length};
}

namespace {

// The length of the valid multi-byte sequence at `s` (n bytes remain), or 0.
std::size_t multibyte_length(const unsigned char* s, std::size_t n) {
  const Utf8Prefix prefix = well_formed_prefix(s, n);
  return prefix.complete ? prefix.length : 0;
}

// The byte-wise check from `i`, where a character starts.
std::optional<std::size_t> find_invalid_from(const unsigned char* s, std::size_t i, std::size_t n) {
  i = skip_ascii(s, i, n);
  while (i < n) {
    // Two-byte sequences, the usual non-ASCII characters of definition files
    // (byte-level alphabets, Latin, Greek, Cyrillic), are taken inline.
    std::size_t length = 2;
    if (s[i] < 0xC2 || s[i] > 0xDF || i + 1 == n || (s[i + 1] & 0xC0) != 0x80) {
      length = multibyte_length(s + i, n - i);
      if (length == 0) return i;
    }
    i = skip_ascii(s, i + length, n);
  }
  return std::nullopt;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The vector pass leaves off at a block that fails, or at the short tail.
// Every byte before that offset belongs to a well-formed sequence, save that
// the last one may be cut off there, so the byte-wise check takes over from
// the start of the character holding the byte before it, at most four bytes
// back: that finds the exact offset of a fault, and checks a sequence that
// runs on past the offset or is cut off by the end of the text.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (!avx2_available()) return find_invalid_from(s, 0, n);
  std::size_t start = avx2_checked_prefix(s, n);
  if (start > 0) {
    --start;
    while (start > 0 && is_continuation(s[start])) --start;
  }
  return find_invalid_from(s, start, n);
}

std::optional<std::size_t> find_invalid_utf8_plain(std::string_view bytes) {
  return find_invalid_from(reinterpret_cast<const unsigned char*>(bytes.data()), 0, bytes.size());
}

}  // namespace vocab_ir
