// The ASCII classes the scanners' patterns branch on, for 64 bytes at once,
// as one bit mask per class (bit j for byte j): the form in which a scanner
// can find every piece end of a block of ASCII text with a few shifts and
// logic operations instead of a branch per character. SSE2, which every
// x86-64 processor has, does the comparisons sixteen bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace regex {

struct BlockMasks {
  std::uint64_t letters = 0;      // A-Z a-z: the ASCII \p{L}
  std::uint64_t digits = 0;       // 0-9: the ASCII \p{N}
  std::uint64_t spaces = 0;       // \t \n \v \f \r and ' ': the ASCII \s (White_Space)
  std::uint64_t others = 0;       // the rest of ASCII: punctuation, symbols and controls
  std::uint64_t controls = 0;     // the controls among the others (\p{Cc} that is no space)
  std::uint64_t blanks = 0;       // ' ' alone
  std::uint64_t line_breaks = 0;  // \r \n
  std::uint64_t apostrophes = 0;  // '
  std::uint64_t capitals = 0;     // A-Z: the ASCII \p{Lu}
  std::uint64_t slashes = 0;      // /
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

// The masks a scanner may do without, which cost a comparison each.
enum BlockExtras : unsigned {
  kApostrophes = 1u << 0,
  kLineBreaks = 1u << 1,
  kControls = 1u << 2,
  kCapitalLetters = 1u << 3,
  kSlashes = 1u << 4,
};

// The masks of the 64 bytes at `p` (all readable): the classes and the
// `kExtras` asked for (the others stay clear).
template <unsigned kExtras>
[[gnu::always_inline]] inline BlockMasks classify_block(const unsigned char* p) {
  BlockMasks m;
#pragma GCC unroll 4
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
    m.high |= detail::bits_of(x) << shift;
    if constexpr ((kExtras & kApostrophes) != 0) {
      m.apostrophes |= detail::bits_of(_mm_cmpeq_epi8(x, _mm_set1_epi8('\''))) << shift;
    }
    if constexpr ((kExtras & kLineBreaks) != 0) {
      const __m128i line_break =
          _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
      m.line_breaks |= detail::bits_of(line_break) << shift;
    }
    if constexpr ((kExtras & kCapitalLetters) != 0) {
      m.capitals |= detail::bits_of(detail::bytes_in_range(x, 'A', 25)) << shift;
    }
    if constexpr ((kExtras & kSlashes) != 0) {
      m.slashes |= detail::bits_of(_mm_cmpeq_epi8(x, _mm_set1_epi8('/'))) << shift;
    }
    if constexpr ((kExtras & kControls) != 0) {
      const __m128i control = _mm_or_si128(_mm_andnot_si128(space, detail::bytes_in_range(x, 0, 0x1F)),
                                           _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
      m.controls |= detail::bits_of(control) << shift;
    }
  }
  m.others = ~(m.letters | m.digits | m.spaces | m.high);
  return m;
}

// The masks of the `size` (< 64) bytes at `p` followed by spaces.
template <unsigned kExtras>
[[gnu::always_inline]] inline BlockMasks classify_padded_block(const unsigned char* p, std::size_t size) {
  alignas(16) unsigned char padded[64];
  for (unsigned k = 0; k < 4; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(padded + 16 * k), _mm_set1_epi8(' '));
  }
  std::memcpy(padded, p, size);
  return classify_block<kExtras>(padded);
}

}  // namespace regex
