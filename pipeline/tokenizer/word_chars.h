// The word characters of the `single_word` test of added tokens.
#pragma once

namespace tokenizer {

// Letters (Alphabetic), decimal digits (Nd), connector punctuation (Pc),
// marks (M*), U+200C and U+200D.
bool is_word_char(char32_t cp);

}  // namespace tokenizer
