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
    if (const auto value = trie_builder::token_id(trie, state)) best.emplace(i + 1, *value);
  }
  return best;
}

// Whether a token may begin at text[pos], by its first two bytes.
bool is_candidate(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!matcher.first_byte[bytes[pos]]) return false;
  return pos + 1 < text.size() ? matcher.second_byte[bytes[pos + 1]] : matcher.single_byte_token;
}

// Four bytes, each repeated across a vector, for compares 16 bytes a step.
struct FourBytes {
  __m128i bytes[4];

  explicit FourBytes(const std::array<unsigned char, 4>& set) {
    for (int i = 0; i < 4; ++i) bytes[i] = _mm_set1_epi8(static_cast<char>(set[i]));
  }
  // Where any of the four stands in the 16 bytes at `at`, as a byte mask.
  __m128i find_in(const char* at) const {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, bytes[0]), _mm_cmpeq_epi8(chunk, bytes[1])),
                        _mm_or_si128(_mm_cmpeq_epi8(chunk, bytes[2]), _mm_cmpeq_epi8(chunk, bytes[3])));
  }
};

// The first candidate position from `pos` when there are at most four
// first bytes, or the end. Each step reads 17 bytes: a chunk and, one byte
// on, the bytes that follow its bytes.
std::size_t scan_few(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  const char* const data = text.data();
  const FourBytes first(matcher.few);
  const FourBytes second(matcher.few_second);
  const bool by_pairs = matcher.distinct_second_bytes > 0;
  for (; pos + 17 <= text.size(); pos += 16) {
    __m128i hits = first.find_in(data + pos);
    if (by_pairs) hits = _mm_and_si128(hits, second.find_in(data + pos + 1));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  while (pos < text.size() && !is_candidate(matcher, text, pos)) ++pos;
  return pos;
}

// The first candidate position from `pos`, or the end.
std::size_t next_candidate(const TokenMatcher& matcher, std::string_view text, std::size_t pos) {
  if (matcher.distinct_first_bytes == 1) {
    const void* hit = std::memchr(text.data() + pos, matcher.few[0], text.size() - pos);
    return hit == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
  if (matcher.distinct_first_bytes <= 4) return scan_few(matcher, text, pos);
  while (pos < text.size() && !is_candidate(matcher, text, pos)) ++pos;
  return pos;
}

// The distinct bytes of `present` (up to four, repeated to fill `few`), and
// their count.
int collect_few(const std::array<bool, 256>& present, std::array<unsigned char, 4>& few) {
  int distinct = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (!present[byte]) continue;
    if (distinct < 4) few[distinct] = static_cast<unsigned char>(byte);
    ++distinct;
  }
  for (int i = distinct; i > 0 && i < 4; ++i) few[i] = few[0];
  return distinct;
}

}  // namespace

TokenMatcher build_token_matcher(const std::vector<std::pair<std::string_view, std::uint32_t>>& tokens) {
  TokenMatcher matcher;
  vocab_ir::StringMap<std::uint32_t> by_bytes;
  for (const auto& [bytes, value] : tokens) {
    if (bytes.empty()) continue;
    by_bytes.insert_or_assign(bytes, value);
    matcher.first_byte[static_cast<unsigned char>(bytes[0])] = true;
    if (bytes.size() == 1) {
      matcher.single_byte_token = true;
    } else {
      matcher.second_byte[static_cast<unsigned char>(bytes[1])] = true;
    }
    matcher.empty = false;
  }
  matcher.distinct_first_bytes = collect_few(matcher.first_byte, matcher.few);
  if (matcher.single_byte_token) {
    matcher.second_byte.fill(true);
  } else {
    const int distinct = collect_few(matcher.second_byte, matcher.few_second);
    matcher.distinct_second_bytes = distinct <= 4 ? distinct : 0;
  }
  matcher.trie = trie_builder::build(by_bytes, std::string());
  return matcher;
}

std::optional<TokenMatch> find_first_token(const TokenMatcher& matcher, std::string_view text, std::size_t from) {
  if (matcher.empty) return std::nullopt;
  std::size_t pos = from;
  while (pos < text.size()) {
    pos = next_candidate(matcher, text, pos);
    if (pos == text.size()) return std::nullopt;
    if (!is_candidate(matcher, text, pos)) {
      ++pos;
      continue;
    }
    if (const auto found = longest_at(matcher.trie, text, pos)) return TokenMatch{pos, found->first, found->second};
    ++pos;
  }
  return std::nullopt;
}

}  // namespace tokenizer
