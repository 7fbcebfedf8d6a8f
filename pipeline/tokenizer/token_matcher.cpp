#include "pipeline/tokenizer/token_matcher.h"

#include <cstring>

#include "trie-builder/trie_builder.h"
#include "trie-builder/trie_nodes.h"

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

}  // namespace

TokenMatcher build_token_matcher(const std::vector<std::pair<std::string_view, std::uint32_t>>& tokens) {
  TokenMatcher matcher;
  trie_builder::NodeArray nodes(1);
  for (const auto& [bytes, value] : tokens) {
    if (bytes.empty()) continue;
    trie_builder::insert_token(nodes, bytes, value);
    matcher.first_byte[static_cast<unsigned char>(bytes[0])] = true;
    matcher.empty = false;
  }
  int distinct = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (!matcher.first_byte[byte]) continue;
    ++distinct;
    matcher.only_first_byte = byte;
  }
  if (distinct != 1) matcher.only_first_byte = -1;
  matcher.trie = trie_builder::flatten(std::move(nodes), std::string());
  return matcher;
}

std::optional<TokenMatch> find_first_token(const TokenMatcher& matcher, std::string_view text, std::size_t from) {
  if (matcher.empty) return std::nullopt;
  const char* const data = text.data();
  std::size_t pos = from;
  while (pos < text.size()) {
    if (matcher.only_first_byte >= 0) {
      const void* hit = std::memchr(data + pos, matcher.only_first_byte, text.size() - pos);
      if (hit == nullptr) return std::nullopt;
      pos = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    } else {
      while (pos < text.size() && !matcher.first_byte[static_cast<unsigned char>(data[pos])]) ++pos;
      if (pos == text.size()) return std::nullopt;
    }
    if (const auto found = longest_at(matcher.trie, text, pos)) return TokenMatch{pos, found->first, found->second};
    ++pos;
  }
  return std::nullopt;
}

}  // namespace tokenizer
