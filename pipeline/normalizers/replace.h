// The Replace normaliser: every match of a pattern (a literal string or a
// regex) replaced by a fixed content.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "module/error_chain.h"
#include "pipeline/regex/pattern.h"

namespace normalizers {

enum class ReplaceKind : unsigned char {
  Nothing,    // the empty string pattern, which matches nowhere
  Literal,    // non-overlapping occurrences, left to right
  Regex,      // the regex engine's matches
  SpaceRuns,  // the regex ` {n,}` (or ` +`): runs of at least `min_run` spaces, scanned by hand
};

struct Replace {
  ReplaceKind kind = ReplaceKind::Nothing;
  std::string literal;                  // Literal
  std::optional<regex::Pattern> regex;  // Regex, and SpaceRuns (for the differential tests)
  std::size_t min_run = 0;              // SpaceRuns
  std::string content;
};

// A Replace for a regex, with the hand-written scanner where the pattern is
// one it knows. Errors: the regex engine's.
runeforge::Result<Replace> make_regex_replace(std::string_view pattern, regex::Syntax syntax, std::string content);

// The same Replace without the scanner, for tests: the engine alone.
runeforge::Result<Replace> make_plain_regex_replace(std::string_view pattern, regex::Syntax syntax,
                                                    std::string content);

// Appends `text` with every match replaced to `out`, or returns with
// `changed` false (and `out` untouched) when nothing matched or `stop` was
// set during the search. Errors: the regex engine's (its match limit).
runeforge::Status apply_replace(const Replace& replace, std::string_view text, std::string& out, bool& changed,
                                const std::atomic<bool>* stop);

}  // namespace normalizers
