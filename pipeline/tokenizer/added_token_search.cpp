/*
 * Finds the next added token by a loop of propose and check: the matcher offers a candidate, the
 * flags of its token accept or refuse it, and a refusal moves the search offset on. Only an
 * accepted candidate is widened over whitespace, so widening never affects which token is chosen.
 * The helpers step through the text by whole code points and rely on valid UTF-8.
 */
#include "pipeline/tokenizer/added_token_search.h"

#include "pipeline/tokenizer/word_chars.h"
#include "walker/code_point.h"
#include "walker/whitespace.h"

namespace tokenizer {
namespace {

// The code point that ends just before `end` (end > 0, valid UTF-8).
char32_t code_point_before(std::string_view text, std::size_t end) {
  // Continuation bytes have the form 10xxxxxx, so stepping back past them reaches the lead byte:
  // in "aé" with `end` 3, `start` goes from 2 to 1.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return walker::decode_code_point(text.data() + start).value;
}

bool stands_alone(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0 && is_word_char(code_point_before(text, start))) return false;
  return end == text.size() || !is_word_char(walker::decode_code_point(text.data() + end).value);
}

std::size_t skip_whitespace_back(std::string_view text, std::size_t start, std::size_t floor) {
  while (start > floor) {
    std::size_t lead = start - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (!walker::is_whitespace(walker::decode_code_point(text.data() + lead).value)) break;
    start = lead;
  }
  // If `floor` lies inside a multi-byte whitespace character, its lead byte is before `floor`,
  // hence the clamp.
  return start < floor ? floor : start;
}

std::size_t skip_whitespace_forward(std::string_view text, std::size_t end) {
  while (end < text.size()) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + end);
    if (!walker::is_whitespace(cp.value)) break;
    end += cp.length;
  }
  return end;
}

}  // namespace

std::optional<TokenMatch> find_added_token_in(const AddedVocabulary& vocabulary, std::string_view text,
                                              std::size_t from, bool normalized, bool skip_special) {
  const TokenMatcher& matcher = normalized ? vocabulary.normalized_matcher : vocabulary.raw_matcher;
  std::size_t search = from;
  while (search < text.size()) {
    const std::optional<TokenMatch> found = find_first_token(matcher, text, search);
    if (!found) return std::nullopt;
    // The matcher's `value` is an index into `tokens`; the id replaces it only in the returned
    // match.
    const AddedToken& token = vocabulary.tokens[found->value];
    if (skip_special && token.flags.special) {
      search = found->end;
      continue;
    }
    if (token.flags.single_word && !stands_alone(text, found->start, found->end)) {
      // With a single-word token "ab" in "xab ab", the match at 1 is refused because of the "x",
      // and the search from 2 finds the one at 4.
      search = found->start + 1;
      continue;
    }
    TokenMatch match{found->start, found->end, token.id};
    // The bound is `from`, not `search`, so whitespace passed while refusing earlier candidates
    // can still be taken in.
    if (token.flags.lstrip) match.start = skip_whitespace_back(text, match.start, from);
    if (token.flags.rstrip) match.end = skip_whitespace_forward(text, match.end);
    return match;
  }
  return std::nullopt;
}

}  // namespace tokenizer
