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

#include "module/error_chain.h"
#include "vocab-ir/bytes.h"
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

// Calls `on_word(word)` for every maximal non-empty run of non-whitespace
// code points of `text` (valid UTF-8), left to right; each word is a slice of
// `text`. `on_word` returns a runeforge::Status; the first failure stops the
// walk and is returned unchanged.
namespace detail {

// Index of the first byte of the eight at `p` that is not printable ASCII
// (0x21..0x7E), or 8. Bytes under 0x80 give no carries between lanes, and a
// lane of 0x80 or more is flagged by its own top bit whatever its
// neighbours' carries do.
inline std::size_t printable_prefix(const unsigned char* p) {
  const std::uint64_t x = vocab_ir::load_u64(p);
  const std::uint64_t above_7e = x | (x + vocab_ir::kEveryByte);  // top bit: byte >= 0x7F
  const std::uint64_t above_20 = x + 0x5F * vocab_ir::kEveryByte;  // top bit: byte >= 0x21
  const std::uint64_t flagged = (above_7e | ~above_20) & vocab_ir::kHighBitOfEach;
  return flagged == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(flagged)) / 8;
}

}  // namespace detail

template <class OnWord>
runeforge::Status for_each_word(std::string_view text, OnWord&& on_word) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII, the bulk of most text, is never a separator and needs
    // no decoding: it is skipped eight bytes at a time while eight remain.
    if (pos + 8 <= text.size()) {
      const std::size_t skip = detail::printable_prefix(bytes + pos);
      pos += skip;
      if (skip == 8) continue;
    } else if (static_cast<unsigned>(bytes[pos]) - 0x21u < 0x7Fu - 0x21u) {
      ++pos;
      continue;
    }
    const CodePoint cp = decode_code_point(text.data() + pos);
    if (is_whitespace(cp.value)) {
      if (pos > start) RUNEFORGE_CHECK(on_word(text.substr(start, pos - start)));
      start = pos + cp.length;
    }
    pos += cp.length;
  }
  if (pos > start) RUNEFORGE_CHECK(on_word(text.substr(start, pos - start)));
  return runeforge::Status::success();
}

}  // namespace walker
