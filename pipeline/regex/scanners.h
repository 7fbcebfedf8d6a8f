// Hand-written scanners for the patterns published files use most, each
// giving exactly the matches PCRE2 gives for the pattern text it stands for
// (tests/cpp/pipeline/regex/scanner_differential_test.cpp holds them
// together on real and random text).
//
// All of them are alternations whose branches start with a class test, so
// the branch that wins at a position is known from the first one or two
// characters, and each branch is a run of one class: the scanner decodes
// each code point once and reads its class from the same table PCRE2's data
// was written into (char_class.h). ASCII characters are not decoded: their
// classes come from 256-entry tables made at compile time from that same
// data. The commonest match, a word of ASCII letters alone or after the one
// character a pattern lets lead it, is taken by the scan loop itself from
// the first two bytes, and its letters are found eight bytes a step; every
// other match goes through the pattern's full branch order. Isolated
// splits by GPT-2's pattern, the cl100k family's, the o200k family's and
// DeepSeek's sequence cut stretches of ASCII a block of 64 bytes at a
// time, from bit masks of the characters' classes, with no branch per
// piece. The only
// backtracking the patterns need is `\s+(?!\S)` giving back the last
// whitespace character before a non-space, `\s*[\r\n]+` stopping after
// the last line break of a run, and the o200k family's run of capitals
// giving back its last character that may also be small (Lm, Lo and marks
// are both) when no small letter follows the run, all found by remembering
// positions while the run is scanned.
//
// Where the parts are: reading text by classes (scan_text.h); the character
// loops of GPT-2's pattern, the cl100k family's, DeepSeek's and the single
// class runs (match_loops.h); the o200k family's scanner (cased_scanner.h);
// the scan loop of the cl100k family's and the o200k family's
// (led_word_loop.h); the block scanners (block_scanners.h, and the o200k
// family's in cased_scanner.cpp) and their driver (block_driver.h);
// recognition from the pattern text and the dispatch here (scanners.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace regex {

enum class ScannerKind : unsigned char {
  None,
  Gpt2,         // 's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
  Cl100k,       // (?i:'s|...)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,cap}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|...
  NumberRuns,   // \p{N}{1,cap}
  KanaHanRuns,  // [一-龥぀-ゟ゠-ヿ]+
  DeepseekWords,  // DeepSeek's letter, punctuation and space pattern
  DeepseekSequence,  // Isolated splits by NumberRuns (cap 3), KanaHanRuns, DeepseekWords, one after the other
  CasedWords,   // [^\r\n\p{L}\p{N}]?[Lu Lt Lm Lo M]*[Ll Lm Lo M]+(?i:'s|...)?|...|\p{N}{1,cap}| ?[^\s\p{L}\p{N}]+[\r\n/]*|...
                // and Kimi's: [\p{Han}]+ first, the word classes less Han, [\r\n]* after punctuation
};

struct Scanner {
  ScannerKind kind = ScannerKind::None;
  std::uint32_t cap = 0;  // Cl100k, NumberRuns, CasedWords: most digits in one match (0: no bound)
  bool contractions = false;  // CasedWords: a word takes the contraction after it
  bool slashes = false;       // CasedWords: a run of punctuation takes slashes after it, with line breaks
  bool han = false;           // CasedWords: runs of Han come first, and words hold no Han
};

// The scanner for `pattern` when its text is one of those above (in either
// syntax: none of them uses a construct whose meaning the syntax changes),
// its line breaks written as escapes or as the characters themselves.
Scanner recognize_scanner(std::string_view pattern);

// The scanner that stands for Isolated splits by `patterns`, each run on
// the pieces of the one before, when there is one (DeepSeek's three).
Scanner recognize_isolated_sequence(std::span<const std::string_view> patterns);

using ScanSink = void (*)(void* context, std::size_t begin, std::size_t end);

// Calls sink(context, begin, end) for every match of the scanner's pattern
// in `text` (valid UTF-8), left to right; none of them matches empty. Not
// for a sequence scanner, which stands for no single pattern.
void scan(const Scanner& scanner, std::string_view text, void* context, ScanSink sink);

// Appends to `ends` the end offset (in `text`) of every piece an Isolated
// split by the scanner's pattern (or sequence of patterns) makes of `text`:
// matches and the gaps between them alike, left to right, none empty. This
// is the fast form of a split: no call per match. Once `stop` (if given)
// reads true, returns early with part of them.
void isolated_pieces(const Scanner& scanner, std::string_view text, std::vector<std::uint32_t>& ends,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace regex
