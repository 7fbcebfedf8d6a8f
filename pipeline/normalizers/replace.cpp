/*
 * Builds a replacement rule from a regex and applies it in two passes: the first collects the
 * spans to replace, the second writes the result. Compilation always goes through the regex
 * engine, and a pattern that is just a run of spaces is then switched to a hand-written scan.
 * Because nothing is appended until the search has ended, an engine error or a stop midway leaves
 * the output as it was.
 */
#include "pipeline/normalizers/replace.h"

#include <utility>
#include <vector>

#include "pipeline/interrupt/stop_check.h"

namespace normalizers {
namespace {

using runeforge::Result;
using runeforge::Status;

// The run length of ` {n,}` or ` +` (n >= 1), or 0 for any other pattern.
std::size_t space_run_minimum(std::string_view pattern) {
  if (pattern == " +") return 1;
  // Five characters is the shortest form, as in ` {2,}`; the check also keeps the prefix and
  // suffix from overlapping.
  if (pattern.size() < 5 || pattern.substr(0, 2) != " {" || pattern.substr(pattern.size() - 2) != ",}") return 0;
  std::size_t n = 0;
  for (const char c : pattern.substr(2, pattern.size() - 4)) {
    // The bound is tested before each multiplication, so `n` cannot overflow: 10009 is the largest
    // minimum accepted, and 10010 is left to the engine. ` {0,}` yields 0 and stays there too,
    // since it also matches the empty string.
    if (c < '0' || c > '9' || n > 1000) return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Copies `text` to `out` with the spans [begin, end) of `matches` (in order,
// disjoint) replaced by `content`.
void splice(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& matches,
            std::string_view content, std::string& out) {
  std::size_t kept = 0;
  for (const auto& [begin, end] : matches) {
    out.append(text.substr(kept, begin - kept));
    out.append(content);
    kept = end;
  }
  out.append(text.substr(kept));
}

}  // namespace

Result<Replace> make_plain_regex_replace(std::string_view pattern, regex::Syntax syntax, std::string content) {
  RUNEFORGE_TRY(regex::Pattern compiled, regex::compile_pattern(pattern, syntax));
  Replace replace;
  replace.kind = ReplaceKind::Regex;
  replace.regex = std::move(compiled);
  replace.content = std::move(content);
  return replace;
}

Result<Replace> make_regex_replace(std::string_view pattern, regex::Syntax syntax, std::string content) {
  // Compiling first means a refused pattern fails here, before the scanner is considered.
  RUNEFORGE_TRY(Replace replace, make_plain_regex_replace(pattern, syntax, std::move(content)));
  // ` {n,}` means the same in both dialects (Oniguruma reads `{n,}+` apart,
  // which this is not).
  if (const std::size_t minimum = space_run_minimum(pattern); minimum != 0) {
    replace.kind = ReplaceKind::SpaceRuns;
    replace.min_run = minimum;
  }
  return replace;
}

Status apply_replace(const Replace& replace, std::string_view text, std::string& out, bool& changed,
                     const std::atomic<bool>* stop) {
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  interrupt::StopCheck check(stop);
  switch (replace.kind) {
    case ReplaceKind::Nothing:
      break;
    case ReplaceKind::Literal:
      // Resuming after the whole literal keeps spans disjoint: `aa` in `aaa` gives only [0, 2).
      // The literal must not be empty, or the search would never advance.
      for (std::size_t at = text.find(replace.literal); at != std::string_view::npos && !check.due(at);
           at = text.find(replace.literal, at + replace.literal.size())) {
        matches.emplace_back(at, at + replace.literal.size());
      }
      break;
    case ReplaceKind::SpaceRuns:
      for (std::size_t at = text.find(' '); at != std::string_view::npos && !check.due(at); at = text.find(' ', at)) {
        std::size_t end = at;
        while (end < text.size() && text[end] == ' ') ++end;
        // With `min_run` 2, `a b   c` skips [1, 2) and records [3, 6) as one span.
        if (end - at >= replace.min_run) matches.emplace_back(at, end);
        at = end;
      }
      break;
    case ReplaceKind::Regex:
      RUNEFORGE_CHECK(regex::find_all(*replace.regex, text,
                                      [&](std::size_t begin, std::size_t end) { matches.emplace_back(begin, end); },
                                      stop));
      break;
  }
  // A stopped search found only some of the matches: its result is not used.
  const bool stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
  // A match counts as a change even when `content` equals the text it replaces.
  changed = !matches.empty() && !stopped;
  if (changed) splice(text, matches, replace.content, out);
  return Status::success();
}

}  // namespace normalizers
