// The word characters of the `single_word` test of added tokens: letters
// (the Alphabetic property), decimal digits (Nd), connector punctuation
// (Pc), marks (M), U+200C and U+200D. The Unicode data is the pattern
// engine's (PCRE2's tables), compiled into a one-character class at load,
// only for files that have a single_word token.
#pragma once

#include "module/error_chain.h"
#include "pipeline/regex/pattern.h"

namespace tokenizer {

runeforge::Result<regex::Pattern> compile_word_chars();

// Whether `cp` is a word character; `word_chars` is compile_word_chars().
bool is_word_char(const regex::Pattern& word_chars, char32_t cp);

}  // namespace tokenizer
