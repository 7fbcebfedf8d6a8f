#include "pipeline/tokenizer/word_chars.h"

namespace tokenizer {

// ASCII exactly; beyond it every code point from U+00AA on counts as a word
// character until the Unicode tables of the normalizers are available.
bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  }
  return cp >= 0xAA;
}

}  // namespace tokenizer
