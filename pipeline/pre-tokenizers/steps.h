// The cutting steps of a pre-tokenizer, as plain records, and the code that
// runs one step over one span of text.
//
// A step turns a text into spans (byte ranges, left to right, never
// overlapping); a sequence of steps runs each step on every span the step
// before gave. The character classes are the oracle's: whitespace is
// White_Space, punctuation is \p{P} plus ASCII punctuation, numeric is \p{N},
// a word character is Alphabetic, \p{M}, \p{Nd}, \p{Pc} or a joiner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/regex/pattern.h"

namespace pre_tokenizers {

struct Span {
  std::uint32_t begin;
  std::uint32_t end;
};

// What happens to the delimiters a Split or Punctuation finds.
enum class Behavior : unsigned char { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

enum class CharSet : unsigned char { None, Whitespace, Punctuation, Numeric, Word };

// Cuts where the class of the characters changes: characters of `drop` are
// removed, each character of `isolate` is a span of its own, runs of `keep`
// and runs of everything else are spans (first match wins, in that order).
// How a run of one class finds its end in ASCII: a table read per byte, or,
// where the ASCII characters of the other classes are the digits exactly
// (or all but the digits), eight bytes a step.
enum class AsciiStops : unsigned char { ByTable, AtDigits, AtNonDigits };

struct ClassRuns {
  CharSet drop = CharSet::None;
  CharSet isolate = CharSet::None;
  CharSet keep = CharSet::None;
  std::array<std::uint8_t, 128> ascii_codes{};  // the class code of each ASCII character, worked out once
  std::array<AsciiStops, 4> ascii_stops{};      // for the runs of each class code
};

// A ClassRuns with its ASCII codes filled in.
ClassRuns make_class_runs(CharSet drop, CharSet isolate, CharSet keep);

// Punctuation merged with the text before or after it (MergedWithPrevious,
// MergedWithNext; the other behaviors are ClassRuns).
struct PunctuationMerge {
  Behavior behavior;
};

// CharDelimiterSplit: the text between occurrences of one character.
struct CharDelimiter {
  std::string delimiter;  // the character's UTF-8 bytes
};

struct FixedLength {
  std::uint64_t length;  // code points per span; 0 keeps the text whole
};

// Split: matches of a literal or a pattern are the delimiters (with
// `invert`, what lies between them).
struct Split {
  std::string literal;                   // used when `pattern` is empty
  std::optional<regex::Pattern> pattern;
  Behavior behavior = Behavior::Isolated;
  bool invert = false;
};

// Isolated splits by several patterns, one after the other, that one
// hand-written scanner runs in a single pass (regex::recognize_isolated_sequence).
struct ScannedSequence {
  regex::Scanner scanner;
};

// UnicodeScripts: runs of one script (unicode_scripts.h).
struct ScriptRuns {};

using Step = std::variant<ClassRuns, PunctuationMerge, CharDelimiter, FixedLength, Split, ScannedSequence, ScriptRuns>;

// A piece of text a split found, with whether it matched.
struct MatchSpan {
  Span span;
  bool is_match;
};

// The working memory of run_step, kept by the caller between calls.
struct StepScratch {
  std::vector<std::uint32_t> ends;   // piece ends from a scanner
  std::vector<MatchSpan> matches;    // a non-Isolated split's matches and gaps
  std::vector<MatchSpan> cut;        // the same after its behavior
};

// The scanner that runs `step` when it is an Isolated split (or sequence of
// them) a hand-written scanner stands for; null otherwise. Such a step cuts
// a text into pieces that cover it, so regex::isolated_pieces gives them.
const regex::Scanner* isolated_scanner(const Step& step);

// Appends the spans `step` cuts `text` into, offset by `base`, to `out`
// (part of them only, once `stop`, if given, reads true).
runeforge::Status run_step(const Step& step, std::string_view text, std::uint32_t base, StepScratch& scratch,
                           std::vector<Span>& out, const std::atomic<bool>* stop = nullptr);

// The oracle's way from matches to spans: `matches` covers the text left to
// right as (span, is_match) pairs, empty matches included; `behavior` says
// what the matches become. Empty spans are never emitted.
// `cut` is working memory.
void apply_behavior(const std::vector<MatchSpan>& matches, Behavior behavior, std::uint32_t base,
                    std::vector<MatchSpan>& cut, std::vector<Span>& out);

}  // namespace pre_tokenizers
