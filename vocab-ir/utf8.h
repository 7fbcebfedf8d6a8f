// Strict UTF-8 validation (RFC 3629): no overlong forms, no surrogates,
// nothing above U+10FFFF; and the encoding of one code point.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vocab_ir {

// The offset of the first byte of the first ill-formed sequence of `bytes`
// (a truncated sequence counts as ill-formed at its lead byte), or nullopt
// when all of `bytes` is valid UTF-8.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// The sequence that starts at `s` (n > 0 bytes remain): how many of its bytes
// are well formed (all of it, or the longest start of one, cut short by the
// end or by a byte that cannot follow; 0 when s[0] starts none) and whether
// it is complete. The lossy reading of UTF-8 replaces each such cut-short
// start (or lone bad byte) with one U+FFFD.
struct Utf8Prefix {
  std::size_t length;
  bool complete;
};
Utf8Prefix well_formed_prefix(const unsigned char* s, std::size_t n);

// The same answer from the byte-wise check alone, as on processors without
// AVX2, where find_invalid_utf8 takes this road; tests compare the two.
std::optional<std::size_t> find_invalid_utf8_plain(std::string_view bytes);

// Writes the UTF-8 form of `cp` (at most U+10FFFF) to `out`, which has room
// for four bytes; returns the number of bytes written.
inline std::size_t encode_code_point(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace vocab_ir
