// The end of a run of ASCII bytes, sixteen bytes at a time: most text the
// normalizers see is ASCII, where they copy or map bytes without decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#include <emmintrin.h>

namespace normalizers {

namespace detail {

inline unsigned high_bits(const char* p) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

}  // namespace detail

// The first index from `from` on whose byte is not ASCII, or text.size().
// Blocks of sixteen bytes go by their high bits in one test; the last one
// is read as the text's last sixteen bytes, the bytes before `i` shifted
// out; a text shorter than that, a byte at a time.
inline std::size_t ascii_run_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned high = detail::high_bits(text.data() + i)) return i + std::countr_zero(high);
  }
  if (i < text.size() && text.size() >= 16) {
    const std::size_t last = text.size() - 16;
    const unsigned high = detail::high_bits(text.data() + last) >> (i - last);
    return high != 0 ? i + std::countr_zero(high) : text.size();
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace normalizers
