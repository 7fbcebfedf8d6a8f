// Pre-tokenisation: cutting text into words at Unicode whitespace.
//
// A separator is a code point with the White_Space property, exactly these
// 25: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. The test runs on decoded code
// points, so a continuation byte of a longer sequence is never a separator;
// look-alikes such as U+200B, U+FEFF, U+180E and U+001C..U+001F are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <emmintrin.h>

#include "module/error_chain.h"
#include "walker/code_point.h"

namespace walker {

// Constant time: a handful of comparisons; letters and digits leave after two.
inline bool is_whitespace(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || cp - 0x09 <= 0x0D - 0x09;
  if (cp < 0x85) return false;
  if (cp < 0x1680) return cp == 0x85 || cp == 0xA0;
  return cp == 0x1680 || cp - 0x2000 <= 0x200A - 0x2000 || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

namespace detail {

// Bit i set when byte i of the sixteen at `p` may begin a separator: a byte
// up to 0x20 (the ASCII separators and the controls beside them), 0xC2
// (U+0085, U+00A0) or 0xE1..0xE3 (U+1680, U+2000..U+205F, U+3000). Every
// other byte, continuation bytes included, is inside a word, so a block of
// letters in any script is passed over whole.
inline unsigned separator_leads(const unsigned char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x20)), x);
  const __m128i c2 = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC2)));
  const __m128i from_e1 = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(0xE1)));
  const __m128i e1_to_e3 = _mm_cmpeq_epi8(_mm_min_epu8(from_e1, _mm_set1_epi8(2)), from_e1);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, c2), e1_to_e3)));
}

// separator_leads of the `size` < 16 bytes at `p`, one byte at a time.
inline unsigned separator_leads_short(const unsigned char* p, std::size_t size) {
  unsigned leads = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const bool lead = p[i] <= 0x20 || p[i] == 0xC2 || p[i] - 0xE1u <= 2u;
    leads |= static_cast<unsigned>(lead) << i;
  }
  return leads;
}

// The leads of the block of sixteen bytes that starts at `block` of a text
// of `size` bytes; a block that runs past the end is read as the text's
// last sixteen bytes, the leads before `block` shifted out.
inline unsigned block_leads(const unsigned char* text, std::size_t size, std::size_t block) {
  if (block + 16 <= size) return separator_leads(text + block);
  if (size < 16) return separator_leads_short(text, size);
  return separator_leads(text + size - 16) >> (block - (size - 16));
}

// The byte length of the separator that starts at `p` (a lead byte, as
// separator_leads flags them), or 0 when the code point there is none.
inline std::size_t separator_length(const char* p) {
  const auto lead = static_cast<unsigned char>(*p);
  if (lead <= 0x20) return lead == 0x20 || lead - 0x09u <= 0x0Du - 0x09u ? 1 : 0;
  const CodePoint cp = decode_code_point(p);
  return is_whitespace(cp.value) ? cp.length : 0;
}

}  // namespace detail

// Calls `on_word(word)` for every maximal non-empty run of non-whitespace
// code points of `text` (valid UTF-8), left to right; each word is a slice of
// `text`. `on_word` returns a runeforge::Status; the first failure stops the
// walk and is returned unchanged.
//
// Only the bytes that can begin a separator are decoded: blocks of sixteen
// are tested at once, the last block of a text overlapping the one before so
// that no load reads past the end. The literal walk over every code point is
// tests/cpp/walker/split_differential_test.cpp.
template <class OnWord>
runeforge::Status for_each_word(std::string_view text, OnWord&& on_word) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t start = 0;
  for (std::size_t block = 0; block < text.size(); block += 16) {
    for (unsigned leads = detail::block_leads(bytes, text.size(), block); leads != 0; leads &= leads - 1) {
      // The bytes after a lead are continuation bytes, never leads, so a
      // separator that runs into the next block ends there unseen.
      const std::size_t pos = block + static_cast<std::size_t>(__builtin_ctz(leads));
      const std::size_t length = detail::separator_length(text.data() + pos);
      if (length == 0) continue;
      if (pos > start) RUNEFORGE_CHECK(on_word(std::string_view(text.data() + start, pos - start)));
      start = pos + length;
    }
  }
  if (text.size() > start) RUNEFORGE_CHECK(on_word(text.substr(start)));
  return runeforge::Status::success();
}

}  // namespace walker
