// TokenMatcher: finds the added tokens in a text, leftmost first and, at the
// leftmost position, the longest token that starts there.
//
// The tokens form a double-array trie (the core's trie builder). A scan
// looks only at bytes that begin some token: one distinct first byte is
// found with memchr, up to four with SSE2 compares 16 bytes at a time, more
// with a 256-entry table. When no token is a single byte, a candidate's
// next byte must be a second byte of some token too (checked in the same
// compares when there are at most four such bytes): a file whose tokens
// are runs of spaces would otherwise stop at every word's leading space.
// From each candidate the trie walk keeps the last token end it passes. For k candidate bytes of
// which most fail after a step or two, a search costs O(n) table reads plus
// O(k * longest token). Aho-Corasick was rejected: the texts hold few
// candidates, and the restart after a rejected match (single_word) asks for
// a fresh leftmost search from the next byte anyway.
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
  std::array<unsigned char, 4> few{};  // the first bytes when there are at most four (repeated to fill)
  int distinct_first_bytes = 0;
  bool single_byte_token = false;       // then every byte may follow a first byte
  std::array<bool, 256> second_byte{};  // some token has this second byte (all, with a single-byte token)
  std::array<unsigned char, 4> few_second{};  // the second bytes when there are at most four (repeated to fill)
  int distinct_second_bytes = 0;              // 0: the compares do not filter by second bytes
  bool empty = true;
};

// The matcher of `tokens` (bytes, value); empty strings are never matched. A
// string given twice keeps the value given last.
TokenMatcher build_token_matcher(const std::vector<std::pair<std::string_view, std::uint32_t>>& tokens);

// The leftmost match in text[from, size), the longest one at that position.
std::optional<TokenMatch> find_first_token(const TokenMatcher& matcher, std::string_view text, std::size_t from);

}  // namespace tokenizer
