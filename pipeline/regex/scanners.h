// Hand-written scanners for the patterns published files use most, each
// giving exactly the matches PCRE2 gives for the pattern text it stands for
// (tests/cpp/pipeline/regex/scanner_differential_test.cpp holds them
// together on real and random text).
//
// All of them are alternations whose branches start with a class test, so
// the branch that wins at a position is known from the first one or two
// characters, and each branch is a run of one class: the scanner decodes
// each code point once and reads its class from the same table PCRE2's data
// was written into (char_class.h). The only backtracking the patterns need
// is `\s+(?!\S)` giving back the last whitespace character before a
// non-space and `\s*[\r\n]+` stopping after the last line break of a run,
// both found by remembering positions while the run is scanned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace regex {

enum class ScannerKind : unsigned char {
  None,
  Gpt2,         // 's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
  Cl100k,       // (?i:'s|...)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,cap}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|...
  NumberRuns,   // \p{N}{1,cap}
  KanaHanRuns,  // [一-龥぀-ゟ゠-ヿ]+
  DeepseekWords,  // DeepSeek's letter, punctuation and space pattern
};

struct Scanner {
  ScannerKind kind = ScannerKind::None;
  std::uint32_t cap = 0;  // Cl100k, NumberRuns: most digits in one match (0: no bound)
};

// The scanner for `pattern` when its text is one of those above (in either
// syntax: none of them uses a construct whose meaning the syntax changes).
Scanner recognize_scanner(std::string_view pattern);

using ScanSink = void (*)(void* context, std::size_t begin, std::size_t end);

// Calls sink(context, begin, end) for every match of the scanner's pattern
// in `text` (valid UTF-8), left to right; none of them matches empty.
void scan(const Scanner& scanner, std::string_view text, void* context, ScanSink sink);

}  // namespace regex
