/*
 * Builds a matcher from token strings and searches texts with it in two stages.
 * build_token_matcher fills the byte tables, the pair bits and the trie from one token list, so
 * the filters pass every position where the trie could match. find_first_token gets such a
 * position from next_candidate, which picks memchr, the SSE2 scan or the table by the number of
 * distinct first bytes. It then walks the trie there and, when no token ends on the walk, goes on
 * from the next byte.
 */
#include "pipeline/tokenizer/token_matcher.h"

#include <cstring>

#include <emmintrin.h>

#include "trie-builder/trie_builder.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer {
namespace {

// The longest token that starts at text[pos], as (end, value).
std::optional<std::pair<std::size_t, std::uint32_t>> longest_at(const trie_builder::DoubleArrayTrie& trie,
                                                                std::string_view text, std::size_t pos) {
  std::optional<std::pair<std::size_t, std::uint32_t>> best;
  std::uint32_t state = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const auto next = trie_builder::transition(trie, state, static_cast<std::uint8_t>(text[i]));
    if (!next) break;
    state = *next;
    // A longer token replaces a shorter one, and a walk that fails later keeps the last end: with
    // tokens "ab" and "abcd", the text "abcx" gives pos + 2.
    if (const auto value = trie_builder::token_id(trie, state)) best.emplace(i + 1, *value);
  }
  return best;
}

// Whether a token may begin at text[pos], by its first two bytes.
bool may_start_at(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  if (matcher.whole_byte[first]) return true;
  // The last byte has no successor, so only a one-byte token could start here; returning also
  // keeps the next read in bounds.
  if (pos + 1 == text.size()) return false;
  const std::size_t pair = std::size_t{first} << 8 | static_cast<unsigned char>(text[pos + 1]);
  // The upper 10 bits of the pair pick one of 1024 words, the lower 6 a bit in it: bytes 0x20 0x41
  // make 0x2041, word 129, bit 1.
  return (matcher.pairs[pair >> 6] >> (pair & 63) & 1) != 0;
}

// The first position from `pos` at which may_start_at holds, by a scan for
// bytes of `few`; the end when there is none. The last bytes (under 16, all
// of a short line) are compared from a padded copy in one step as well,
// the padding's hits masked off.
std::size_t scan_few(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  const char* const data = text.data();
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(matcher.few[0]));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(matcher.few[1]));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(matcher.few[2]));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(matcher.few[3]));
  const auto hits_in = [&](const char* bytes) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, b0), _mm_cmpeq_epi8(chunk, b1)),
                                      _mm_or_si128(_mm_cmpeq_epi8(chunk, b2), _mm_cmpeq_epi8(chunk, b3)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  };
  const auto first_start = [&](std::size_t at, unsigned mask) {
    // Clearing the lowest set bit each round tries the hits from left to right, which keeps the
    // result leftmost.
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (may_start_at(matcher, text, hit)) return hit;
    }
    return text.size();
  };
  for (; pos + 16 <= text.size(); pos += 16) {
    if (const std::size_t hit = first_start(pos, hits_in(data + pos)); hit != text.size()) return hit;
  }
  if (pos == text.size()) return pos;
  const std::size_t left = text.size() - pos;
  char tail[16] = {};
  std::memcpy(tail, data + pos, left);
  // Loading 16 bytes straight from the text could read past its end, hence the copy. The zero
  // padding would hit a first byte of 0, so with left = 3 the mask 0b111 keeps the real bytes
  // only. left is 1 to 15 here.
  return first_start(pos, hits_in(tail) & ((1u << left) - 1));
}

// The first position from `pos` at which may_start_at holds, or the end.
std::size_t next_candidate(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  if (matcher.distinct_first_bytes == 1) {
    for (;; ++pos) {
      // When the last byte was rejected, pos equals the size; the zero length then gives null and
      // ends the loop.
      const void* hit = std::memchr(text.data() + pos, matcher.few[0], text.size() - pos);
      if (hit == nullptr) return text.size();
      pos = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      if (may_start_at(matcher, text, pos)) return pos;
    }
  }
  if (matcher.distinct_first_bytes <= 4) return scan_few(matcher, text, pos);
  for (; pos < text.size(); ++pos) {
    if (matcher.first_byte[static_cast<unsigned char>(text[pos])] && may_start_at(matcher, text, pos)) return pos;
  }
  return pos;
}

}  // namespace

TokenMatcher build_token_matcher(const std::vector<std::pair<std::string_view, std::uint32_t>>& tokens) {
  TokenMatcher matcher;
  vocab_ir::StringMap<std::uint32_t> by_bytes;
  for (const auto& [bytes, value] : tokens) {
    if (bytes.empty()) continue;
    by_bytes.insert_or_assign(bytes, value);
    const auto first = static_cast<unsigned char>(bytes[0]);
    matcher.first_byte[first] = true;
    if (bytes.size() == 1) {
      matcher.whole_byte[first] = true;
    } else {
      const std::size_t pair = std::size_t{first} << 8 | static_cast<unsigned char>(bytes[1]);
      matcher.pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    matcher.empty = false;
  }
  for (int byte = 0; byte < 256; ++byte) {
    if (!matcher.first_byte[byte]) continue;
    if (matcher.distinct_first_bytes < 4) matcher.few[matcher.distinct_first_bytes] = static_cast<unsigned char>(byte);
    // Counts on past four although few is full, because a count above four is what selects the
    // table scan.
    ++matcher.distinct_first_bytes;
  }
  // scan_few compares all four entries, so a leftover 0 would make NUL bytes needless hits. First
  // bytes a and b give a, b, a, a.
  for (int i = matcher.distinct_first_bytes; i > 0 && i < 4; ++i) matcher.few[i] = matcher.few[0];
  matcher.trie = trie_builder::build(by_bytes, std::string());
  return matcher;
}

std::optional<TokenMatch> find_first_token(const TokenMatcher& matcher, std::string_view text, std::size_t from) {
  if (matcher.empty) return std::nullopt;
  std::size_t pos = from;
  while (pos < text.size()) {
    pos = next_candidate(matcher, text, pos);
    if (pos == text.size()) return std::nullopt;
    if (const auto found = longest_at(matcher.trie, text, pos)) return TokenMatch{pos, found->first, found->second};
    // Two fitting bytes do not make a token: "abx" passes the filter for "abc" and fails in the
    // trie.
    ++pos;
  }
  return std::nullopt;
}

}  // namespace tokenizer
