// The ASCII classes the scanners' patterns branch on, for 64 bytes at once,
// as one bit mask per class (bit j for byte j): the form in which a scanner
// can find every piece end of a block of ASCII text with a few shifts and
// logic operations instead of a branch per character. SSE2, which every
// x86-64 processor has, does the comparisons sixteen bytes a step.
#pragma once

#include <cstdint>

#include <emmintrin.h>

namespace regex {

struct BlockMasks {
  std::uint64_t letters = 0;      // A-Z a-z: the ASCII \p{L}
  std::uint64_t digits = 0;       // 0-9: the ASCII \p{N}
  std::uint64_t spaces = 0;       // \t \n \v \f \r and ' ': the ASCII \s (White_Space)
  std::uint64_t others = 0;       // the rest of ASCII
  std::uint64_t blanks = 0;       // ' ' alone
  std::uint64_t apostrophes = 0;  // '
  std::uint64_t high = 0;         // bytes from 0x80, in none of the classes above
};

namespace detail {

// Where `v - low`, per byte and unsigned, is at most `span`.
inline __m128i bytes_in_range(__m128i v, char low, char span) {
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
}

inline std::uint64_t bits_of(__m128i v) { return static_cast<std::uint16_t>(_mm_movemask_epi8(v)); }

}  // namespace detail

// The masks of the 64 bytes at `p` (all readable).
inline BlockMasks classify_block(const unsigned char* p) {
  BlockMasks m;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i blank = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
    // Setting the case bit folds the capitals onto the small letters and
    // moves no other byte into a-z.
    const __m128i letter = detail::bytes_in_range(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 25);
    const __m128i space = _mm_or_si128(detail::bytes_in_range(x, '\t', '\r' - '\t'), blank);
    const unsigned shift = 16 * k;
    m.letters |= detail::bits_of(letter) << shift;
    m.digits |= detail::bits_of(detail::bytes_in_range(x, '0', 9)) << shift;
    m.spaces |= detail::bits_of(space) << shift;
    m.blanks |= detail::bits_of(blank) << shift;
    m.apostrophes |= detail::bits_of(_mm_cmpeq_epi8(x, _mm_set1_epi8('\''))) << shift;
    m.high |= detail::bits_of(x) << shift;
  }
  m.others = ~(m.letters | m.digits | m.spaces | m.high);
  return m;
}

}  // namespace regex
