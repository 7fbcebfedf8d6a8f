// The Script of each code point, in the Unicode version the reference
// behaviour was built with (9.0), as the classes the UnicodeScripts
// pre-tokenizer compares (dev/gen_script_table.py writes script_table.cpp):
// class 0, kAnyScript, never starts a piece (U+0020 and every code point
// 9.0 assigns no script); Hiragana, Katakana and U+30FC share Han's class;
// every other script value, Common and Inherited among them, is its own.
#pragma once

#include <cstdint>

namespace pre_tokenizers {

inline constexpr std::uint8_t kAnyScript = 0;

namespace detail {
inline constexpr unsigned kScriptBlockShift = 7;
extern const std::uint16_t kScriptBlockIndex[];
extern const std::uint8_t kScriptBlocks[];
}  // namespace detail

// The script class of `c` (a code point up to U+10FFFF).
inline std::uint8_t script_class(char32_t c) {
  const std::uint32_t block = detail::kScriptBlockIndex[c >> detail::kScriptBlockShift];
  return detail::kScriptBlocks[(block << detail::kScriptBlockShift) | (c & ((1u << detail::kScriptBlockShift) - 1))];
}

// The classes of U+0000 to U+007F, indexed by the byte: ASCII is the first
// block of the table.
inline const std::uint8_t* ascii_script_classes() {
  return detail::kScriptBlocks + (static_cast<std::uint32_t>(detail::kScriptBlockIndex[0]) << detail::kScriptBlockShift);
}

}  // namespace pre_tokenizers
