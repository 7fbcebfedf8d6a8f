// Literal UTF-8 for tests: an encoder, random text over every encoded
// length, and a decoder that finds the first ill-formed sequence one code
// point at a time, the slow and obvious way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace utf8_reference {

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
}

// Runs of ASCII mixed with code points of every encoded length; with
// `stray_bytes`, now and then a random byte of 0x80 and above.
inline std::string random_text(std::mt19937& rng, std::size_t pieces, bool stray_bytes) {
  static constexpr char32_t kLow[] = {0x80, 0x800, 0xE000, 0x10000};
  static constexpr char32_t kHigh[] = {0x7FF, 0xD7FF, 0xFFFF, 0x10FFFF};
  std::string out;
  for (std::size_t p = 0; p < pieces; ++p) {
    const auto kind = rng() % 8;
    if (kind < 3) {
      out.append(rng() % 20, static_cast<char>('a' + rng() % 26));
    } else if (kind < 7 || !stray_bytes) {
      const auto range = rng() % 4;
      append_utf8(out, static_cast<char32_t>(kLow[range] + rng() % (kHigh[range] - kLow[range] + 1)));
    } else {
      out += static_cast<char>(0x80 + rng() % 0x80);
    }
  }
  return out;
}

// Literal decoding, one code point at a time: the lead byte's high bits give
// the length; the value must need that length, stay within U+10FFFF and not
// be a surrogate.
inline std::optional<std::size_t> invalid_offset(std::string_view s) {
  static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    std::uint32_t c = lead;
    if (lead >= 0x80) {
      if ((lead >> 5) == 0x6) n = 2, c = lead & 0x1F;
      else if ((lead >> 4) == 0xE) n = 3, c = lead & 0x0F;
      else if ((lead >> 3) == 0x1E) n = 4, c = lead & 0x07;
      else return i;
      if (i + n > s.size()) return i;
      for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next >> 6) != 0x2) return i;
        c = c << 6 | (next & 0x3F);
      }
      if (c < kMinimum[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return i;
    }
    i += n;
  }
  return std::nullopt;
}

}  // namespace utf8_reference
