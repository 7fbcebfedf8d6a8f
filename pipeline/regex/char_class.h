// Unicode properties of single code points, from PCRE2's tables (the build
// writes them out with char_class_gen): general category, White_Space and
// Alphabetic, and the Han script. Used by the scanners and the character-class pre-tokenizers,
// which must agree with the pattern engine character for character.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "pipeline/regex/char_class_table.h"

namespace regex {

// One bit per general category, then two binary properties; Cs is the
// sign bit (surrogates never occur in valid UTF-8).
enum CharFlag : std::uint32_t {
  kLu = 1u << 0, kLl = 1u << 1, kLt = 1u << 2, kLm = 1u << 3, kLo = 1u << 4,
  kMn = 1u << 5, kMc = 1u << 6, kMe = 1u << 7,
  kNd = 1u << 8, kNl = 1u << 9, kNo = 1u << 10,
  kPc = 1u << 11, kPd = 1u << 12, kPs = 1u << 13, kPe = 1u << 14, kPi = 1u << 15, kPf = 1u << 16, kPo = 1u << 17,
  kSm = 1u << 18, kSc = 1u << 19, kSk = 1u << 20, kSo = 1u << 21,
  kZs = 1u << 22, kZl = 1u << 23, kZp = 1u << 24,
  kCc = 1u << 25, kCf = 1u << 26, kCo = 1u << 27, kCn = 1u << 28,
  kWhiteSpace = 1u << 29,
  kAlphabetic = 1u << 30,
  kCs = 1u << 31,
};

inline constexpr std::uint32_t kLetter = kLu | kLl | kLt | kLm | kLo;
inline constexpr std::uint32_t kMark = kMn | kMc | kMe;
inline constexpr std::uint32_t kNumber = kNd | kNl | kNo;
inline constexpr std::uint32_t kPunctuation = kPc | kPd | kPs | kPe | kPi | kPf | kPo;
inline constexpr std::uint32_t kSymbol = kSm | kSc | kSk | kSo;

// The flags of `cp` (at most U+10FFFF): three dependent table reads.
constexpr std::uint32_t char_flags(char32_t cp) {
  return detail::kCharFlagWords[detail::kCharKeys[detail::kCharBlocks[cp >> 8] * 256u + (cp & 0xFF)]];
}

// Whether `cp` is of the Han script: a search of its ranges, none of which
// begins below U+2E80, so text of alphabets is told apart by one comparison.
constexpr bool is_han(char32_t cp) {
  if (cp < detail::kHanRanges[0][0]) return false;
  const auto* range = std::upper_bound(std::begin(detail::kHanRanges), std::end(detail::kHanRanges), cp,
                                       [](char32_t c, const std::uint32_t (&r)[2]) { return c < r[0]; });
  return cp <= (*(range - 1))[1];
}

// The flags of the ASCII characters in one small table, for the loops that
// read a byte below 0x80 without decoding it.
inline constexpr std::array<std::uint32_t, 128> kAsciiFlags = [] {
  std::array<std::uint32_t, 128> flags{};
  for (char32_t cp = 0; cp < 128; ++cp) flags[cp] = char_flags(cp);
  return flags;
}();

}  // namespace regex
