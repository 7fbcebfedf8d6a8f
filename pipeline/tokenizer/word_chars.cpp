/*
 * Tests whether a code point counts as part of a word, by matching its flags against one mask.
 */
#include "pipeline/tokenizer/word_chars.h"

#include <cstdint>

#include "pipeline/normalizers/char_tables.h"

namespace tokenizer {

bool is_word_char(char32_t cp) {
  // The zero-width joiners are format characters, which the classes in kWord leave out, so they
  // are accepted by value.
  if (cp == 0x200C || cp == 0x200D) return true;
  constexpr std::uint16_t kWord = ::normalizers::kAlphabetic | ::normalizers::kCategoryDecimalDigit |
                                  ::normalizers::kCategoryConnectorPunctuation | ::normalizers::kCategoryMark;
  return (::normalizers::char_flags(cp) & kWord) != 0;
}

}  // namespace tokenizer
