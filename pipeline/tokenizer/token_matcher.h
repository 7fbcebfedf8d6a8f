// TokenMatcher: finds the added tokens in a text, leftmost first and, at the
// leftmost position, the longest token that starts there.
//
// The tokens form a double-array trie (the core's trie builder). A scan
// looks only at bytes that begin some token: one distinct first byte is
// found with memchr, up to four with SSE2 compares 16 bytes at a time, more
// with a 256-entry table. Each such byte then passes a filter of two-byte
// starts (a bit per pair of bytes that begins a token, and a flag per byte
// that is a token alone) before the trie walk, which keeps the last token
// end it passes: published files' tokens begin with bytes that texts hold
// everywhere (runs of spaces begin with one), and the filter turns away a
// space before a letter with one bit test, inside the scan. For k candidate
// bytes, a search costs O(n) compares plus O(k) bit tests plus a walk of
// at most the longest token for each candidate whose first two bytes begin
// a token. Aho-Corasick was rejected: the texts hold few candidates, and the
// restart after a rejected match (single_word) asks for a fresh leftmost
// search from the next byte anyway.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "trie-builder/double_array_trie.h"

namespace tokenizer {

struct TokenMatch {
  std::size_t start;    // byte offset of the match in the text
  std::size_t end;      // one past its last byte
  std::uint32_t value;  // the value the token was built with
};

struct TokenMatcher {
  trie_builder::DoubleArrayTrie trie;
  std::array<bool, 256> first_byte{};  // some token begins with this byte
  std::array<bool, 256> whole_byte{};  // this byte alone is a token
  std::array<std::uint64_t, 1024> pairs{};  // bit (a << 8 | b): some token begins with the bytes a, b
  std::array<unsigned char, 4> few{};  // the first bytes when there are at most four (repeated to fill)
  int distinct_first_bytes = 0;
  bool empty = true;
};

// The matcher of `tokens` (bytes, value); empty strings are never matched. A
// string given twice keeps the value given last.
TokenMatcher build_token_matcher(const std::vector<std::pair<std::string_view, std::uint32_t>>& tokens);

// The leftmost match in text[from, size), the longest one at that position.
std::optional<TokenMatch> find_first_token(const TokenMatcher& matcher, std::string_view text, std::size_t from);

}  // namespace tokenizer
