// The end of a run of ASCII bytes, eight bytes at a time: most text the
// normalizers see is ASCII, where they copy or map bytes without decoding.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace normalizers {

// The first index from `from` on whose byte is not ASCII, or text.size().
inline std::size_t ascii_run_end(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace normalizers
