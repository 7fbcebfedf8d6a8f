// Character data of the reference behaviour, per code point, each set in the
// Unicode version the reference was built with (dev/gen_char_tables.py
// writes char_tables.cpp):
//   - the standard character methods (whitespace, alphabetic, numeric,
//     lowercase): Unicode 18;
//   - the category lists that BERT-style cleaning and punctuation splitting
//     test (the unicode_categories crate): Unicode 8;
//   - the marks that accent stripping removes: Unicode 9.
// Normalisation forms and grapheme clusters are Unicode 17 (utf8proc).
//
// Any component may call these: one table lookup per code point, no state.
// (char::is_whitespace is walker::is_whitespace of the core: White_Space has
// the same 25 code points in every version that matters here.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace normalizers {

enum CharFlag : std::uint16_t {
  kAlphabetic = 1u << 0,                // char::is_alphabetic (Alphabetic)
  kNumeric = 1u << 1,                   // char::is_numeric (Nd, Nl, No)
  kLowercaseChanges = 1u << 2,          // char::to_lowercase is not the code point itself
  kCategoryOther = 1u << 3,             // unicode_categories is_other: Cc, Cf, Co (no Cn, no Cs)
  kCategoryMarkNonspacing = 1u << 4,    // is_mark_nonspacing: Mn
  kCategoryMark = 1u << 5,              // is_mark: Mn, Mc, Me
  kCategoryPunctuation = 1u << 6,       // is_punctuation: Pc, Pd, Ps, Pe, Pi, Pf, Po
  kCategoryDecimalDigit = 1u << 7,      // is_number_decimal_digit: Nd
  kCategoryConnectorPunctuation = 1u << 8,  // is_punctuation_connector: Pc
  kMarkUnicode9 = 1u << 9,              // General_Category M in Unicode 9
  // Quick check Yes and combining class 0: the code point leaves any text it
  // stands in unchanged under that form (a conservative test: text made of
  // such code points is normal; other text needs the full algorithm).
  kStableNfd = 1u << 10,
  kStableNfc = 1u << 11,
  kStableNfkd = 1u << 12,
  kStableNfkc = 1u << 13,
};

namespace detail {
struct LowercasePair {
  char32_t from;
  char32_t to;
};
struct LowercaseMulti {
  char32_t from;
  char32_t to[3];  // zero-padded
};
inline constexpr unsigned kFlagBlockShift = 7;
extern const std::uint16_t kFlagBlockIndex[];
extern const std::uint16_t kFlagBlocks[];
extern const LowercasePair kLowercaseSingle[];
extern const LowercaseMulti kLowercaseMulti[];
extern const std::size_t kLowercaseSingleCount;
extern const std::size_t kLowercaseMultiCount;
}  // namespace detail

// The CharFlag bits of `c`; 0 past U+10FFFF.
inline std::uint16_t char_flags(char32_t c) {
  if (c > 0x10FFFF) return 0;
  const std::uint32_t block = detail::kFlagBlockIndex[c >> detail::kFlagBlockShift];
  return detail::kFlagBlocks[(block << detail::kFlagBlockShift) | (c & ((1u << detail::kFlagBlockShift) - 1))];
}

// char::is_alphanumeric: alphabetic or numeric.
inline bool is_alphanumeric(char32_t c) { return (char_flags(c) & (kAlphabetic | kNumeric)) != 0; }
// The punctuation test of BERT-style splitting: ASCII punctuation or the
// crate's is_punctuation.
inline bool is_bert_punctuation(char32_t c) {
  if (c < 0x80) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  return (char_flags(c) & kCategoryPunctuation) != 0;
}

// Writes char::to_lowercase(c) to `out` (room for 3) and returns how many
// code points it has (1 to 3).
std::size_t to_lowercase(char32_t c, char32_t* out);

}  // namespace normalizers
