// Translation of the oracle's pattern dialect into PCRE2's.
//
// Published files write patterns for a Rust engine: fancy-regex on top of
// the regex crate, either in its own syntax or (files of the older layout)
// in its Oniguruma mode, where `\w` is Oniguruma's word class, `^` and `$`
// match at every line and `X{n}+` repeats `X{n}` rather than making it
// possessive. PCRE2 reads most of that text the same way, but not all of it:
// its `\s`, `\w`, `\b` and script names differ in small ways, `$` also
// matches before a final newline, and caseless matching leaves `\p{..}` as
// it is where Rust folds it. The translator therefore rewrites every
// construct whose meaning it knows exactly into a spelling with one meaning
// in both engines (literals as \x{..}, classes as explicit properties), and
// refuses every construct it cannot (backreferences, Unicode classes that
// case folding would widen, ...), naming it, so a pattern never matches
// differently from the oracle. Classes with set operations are written in PCRE2's extended
// class syntax (class_set.h), which the compiler switches on.
#pragma once

#include <string>
#include <string_view>

#include "module/error_chain.h"

namespace regex {

// The dialect a pattern is written in: a file's `{"Regex": {"syntax": ..}}`,
// or Oniguruma for every pattern of a file of the older layout.
enum class Syntax : unsigned char { FancyRegex, Oniguruma };

struct Translation {
  std::string pcre2_pattern;  // UTF-8, for PCRE2_UTF with `$` at the very end only
  bool multi_line = false;    // `^` and `$` also at every "\n" (after a final one too)
};

// The PCRE2 form of `pattern`, or an error "regex `{pattern}`: {reason}"
// naming the construct that has no exact translation.
runeforge::Result<Translation> translate_pattern(std::string_view pattern, Syntax syntax);

}  // namespace regex
