// Words as the encode driver must cut them: maximal runs of code points
// without the White_Space property, written here from the property's list
// rather than taken from the driver.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_utf8.h"

namespace fuzz {

inline bool is_white_space(char32_t code_point) {
  static constexpr char32_t kWhiteSpace[] = {
      0x09,   0x0a,   0x0b,   0x0c,   0x0d,   0x20,   0x85,   0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
      0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
  return std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), code_point) != std::end(kWhiteSpace);
}

// The value of the well-formed sequence of `length` bytes at text[at].
inline char32_t code_point_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  if (length == 1) return byte(0);
  char32_t value = byte(0) & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) value = value << 6 | (byte(i) & 0x3f);
  return value;
}

// `text` must be valid UTF-8.
inline std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (is_white_space(code_point_at(text, at, length))) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

}  // namespace fuzz
