/*
 * Appends the rewritten form of one segment to the caller's buffer, never touching what the buffer
 * already holds. For Metaspace, normalize_piece settles once whether the first word is marked,
 * then hands the segment to a walk over bytes or, for any White_Space, over code points.
 */
#include "pipeline/pre-tokenizers/piece_normalizer.h"

#include "pipeline/regex/char_class.h"
#include "walker/code_point.h"

namespace pre_tokenizers {
namespace {

bool is_white_space(char32_t cp) { return (regex::char_flags(cp) & regex::kWhiteSpace) != 0; }

void metaspace_spaces(const PieceNormalizer& normalizer, std::string_view segment, bool prefix, std::string& out) {
  // A leading space turns into a marker in the loop below, so adding one here would double it.
  // With "▁", both "a b" and " a b" become "▁a▁b".
  if (prefix && !segment.empty() && segment[0] != ' ' && !segment.starts_with(normalizer.delimiter)) {
    out += normalizer.delimiter;
  }
  // Going byte by byte is enough, because a space byte never occurs inside a multi-byte UTF-8
  // character.
  for (const char c : segment) {
    if (c == ' ') {
      out += normalizer.delimiter;
    } else {
      out += c;
    }
  }
}

// Words between runs of White_Space, each after one marker (the first only
// with `prefix`), unless it already starts with one; the whitespace goes.
void metaspace_words(const PieceNormalizer& normalizer, std::string_view segment, bool prefix, std::string& out) {
  bool first_word = true;
  std::size_t i = 0;
  while (i < segment.size()) {
    walker::CodePoint cp = walker::decode_code_point(segment.data() + i);
    if (is_white_space(cp.value)) {
      i += cp.length;
      continue;
    }
    const std::size_t start = i;
    while (i < segment.size()) {
      cp = walker::decode_code_point(segment.data() + i);
      if (is_white_space(cp.value)) break;
      i += cp.length;
    }
    const std::string_view word = segment.substr(start, i - start);
    // Without `prefix`, " a  b " becomes "a▁b": runs shrink to one marker, and outer whitespace
    // leaves nothing behind. A segment of whitespace alone appends nothing.
    if ((prefix || !first_word) && !word.starts_with(normalizer.delimiter)) out += normalizer.delimiter;
    out += word;
    first_word = false;
  }
}

}  // namespace

bool marks_first_piece(const PieceNormalizer& normalizer, bool opens_sequence) {
  return normalizer.prepend == Prepend::Always || (normalizer.prepend == Prepend::First && opens_sequence);
}

void normalize_piece(const PieceNormalizer& normalizer, std::string_view segment, bool opens_sequence,
                     std::string& out) {
  switch (normalizer.kind) {
    case PieceNormalizer::Kind::None:
      out += segment;
      return;
    case PieceNormalizer::Kind::PrefixSpace:
      if (!segment.empty() && segment[0] != ' ') out += ' ';
      out += segment;
      return;
    case PieceNormalizer::Kind::Metaspace:
      break;
  }
  const bool prefix = marks_first_piece(normalizer, opens_sequence);
  if (normalizer.any_whitespace) {
    metaspace_words(normalizer, segment, prefix, out);
  } else {
    metaspace_spaces(normalizer, segment, prefix, out);
  }
}

}  // namespace pre_tokenizers
