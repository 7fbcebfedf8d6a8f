#include "pipeline/tokenizer/word_chars.h"

#include <string_view>

#include "walker/code_point.h"

namespace tokenizer {

runeforge::Result<regex::Pattern> compile_word_chars() {
  return regex::compile_pattern(R"([\p{Alphabetic}\p{Nd}\p{Pc}\p{M}\x{200C}\x{200D}])");
}

// ASCII is answered at once; beyond it one anchored search of the class
// over the character alone (rare: twice per single_word match).
bool is_word_char(const regex::Pattern& word_chars, char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
  }
  char bytes[4];
  const std::string_view text(bytes, walker::encode_code_point(cp, bytes));
  bool matched = false;
  const runeforge::Status status = regex::find_all(word_chars, text, [&](std::size_t, std::size_t) { matched = true; });
  return status.ok() && matched;
}

}  // namespace tokenizer
