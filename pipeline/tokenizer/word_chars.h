// The word characters of the `single_word` test of added tokens, with the
// reference's character data: letters (Alphabetic, as the language's
// character methods have it), decimal digits (Nd), connector punctuation
// (Pc) and marks (M) of the category lists BERT-style splitting uses too,
// and U+200C, U+200D.
#pragma once

namespace tokenizer {

bool is_word_char(char32_t cp);

}  // namespace tokenizer
