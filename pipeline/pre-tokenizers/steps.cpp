#include "pipeline/pre-tokenizers/steps.h"

#include <algorithm>
#include <bit>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/unicode_scripts.h"
#include "pipeline/regex/char_class.h"
#include "pipeline/regex/scan_text.h"
#include "vocab-ir/bytes.h"
#include "walker/code_point.h"

namespace pre_tokenizers {
namespace {

using runeforge::Status;

bool is_ascii_punctuation(char32_t cp) {
  return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
         (cp >= 0x7B && cp <= 0x7E);
}

// The oracle's numeric class is \p{N} of newer tables than PCRE2's: it adds
// the digits of Unicode 17 and the cuneiform signs with numeric values
// (found by sweeping every code point through its Digits).
bool is_newer_numeric(char32_t cp) {
  return (cp >= 0x11DE0 && cp <= 0x11DE9) || cp == 0x1246F || (cp >= 0x12475 && cp <= 0x1247F) ||
         (cp >= 0x12550 && cp <= 0x12686) || (cp >= 0x16FF4 && cp <= 0x16FF6);
}

bool in_set(CharSet set, char32_t cp) {
  switch (set) {
    case CharSet::None:
      return false;
    case CharSet::Whitespace:
      return (regex::char_flags(cp) & regex::kWhiteSpace) != 0;
    case CharSet::Punctuation:
      return is_ascii_punctuation(cp) || (regex::char_flags(cp) & regex::kPunctuation) != 0;
    case CharSet::Numeric:
      return (regex::char_flags(cp) & regex::kNumber) != 0 || is_newer_numeric(cp);
    case CharSet::Word:
      return cp == 0x200C || cp == 0x200D ||
             (regex::char_flags(cp) & (regex::kAlphabetic | regex::kMark | regex::kNd | regex::kPc)) != 0;
  }
  return false;
}

int class_code(const ClassRuns& runs, char32_t cp) {
  if (in_set(runs.drop, cp)) return 3;
  if (in_set(runs.isolate, cp)) return 2;
  if (in_set(runs.keep, cp)) return 1;
  return 0;
}

// Where the ASCII bytes from `i` that a run goes on through end, eight bytes
// a step, for the runs whose ASCII stops are the digits or all but them
// (those of Digits): at the first byte beyond ASCII or that stops the run,
// or a little before it (the table loop takes the rest).
std::size_t ascii_run_end(AsciiStops stops_at, const unsigned char* p, std::size_t i, std::size_t n) {
  if (stops_at == AsciiStops::ByTable) return i;
  using vocab_ir::kHighBitOfEach;
  const std::uint64_t flip = stops_at == AsciiStops::AtNonDigits ? kHighBitOfEach : 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = vocab_ir::load_u64(p + i);
    const std::uint64_t digits = regex::ascii_digit_bytes(word);
    const std::uint64_t stops = (word & kHighBitOfEach) | (digits ^ flip);
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
  }
  return i;
}

// The oracle's cut by classes: a span ends where the class changes and
// after each isolated character; spans of the dropped class are left out.
// The run of one class is scanned by a loop of its own: an ASCII byte is
// one table read, other characters are decoded (the class codes are 3
// drop, 2 isolate, 1 keep, 0 the rest).
void run_class_runs(const ClassRuns& runs, std::string_view text, std::uint32_t base, std::vector<Span>& out,
                    const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  constexpr int kDrop = 3;
  constexpr int kIsolate = 2;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The class code and length of the character at `i`.
  const auto class_at = [&](std::size_t i, std::size_t& length) -> int {
    if (p[i] < 0x80) {
      length = 1;
      return runs.ascii_codes[p[i]];
    }
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    length = cp.length;
    return class_code(runs, cp.value);
  };
  std::size_t i = 0;
  while (i < n && !check.due(i)) {
    const std::size_t start = i;
    std::size_t length;
    const int c = class_at(i, length);
    i += length;
    if (c != kIsolate) {
      i = ascii_run_end(runs.ascii_stops[c], p, i, n);
      while (i < n) {
        if (p[i] < 0x80) {
          if (runs.ascii_codes[p[i]] != c) break;
          ++i;
        } else {
          if (class_at(i, length) != c) break;
          i += length;
        }
      }
    }
    if (c != kDrop) out.push_back({base + static_cast<std::uint32_t>(start), base + static_cast<std::uint32_t>(i)});
  }
}

// Punctuation merged with the text before or after it.
void run_punctuation_merge(Behavior behavior, std::string_view text, std::uint32_t base, std::vector<Span>& out) {
  std::uint32_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    if (in_set(CharSet::Punctuation, cp.value)) {
      if (behavior == Behavior::MergedWithPrevious) {
        const auto end = static_cast<std::uint32_t>(i + cp.length);
        out.push_back({base + start, base + end});
        start = end;
      } else {
        if (i > start) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
        start = static_cast<std::uint32_t>(i);
      }
    }
    i += cp.length;
  }
  if (start < text.size()) out.push_back({base + start, base + static_cast<std::uint32_t>(text.size())});
}

void run_char_delimiter(const CharDelimiter& step, std::string_view text, std::uint32_t base,
                        std::vector<Span>& out) {
  std::size_t start = 0;
  for (std::size_t at = text.find(step.delimiter); at != std::string_view::npos;
       at = text.find(step.delimiter, start)) {
    if (at > start) out.push_back({base + static_cast<std::uint32_t>(start), base + static_cast<std::uint32_t>(at)});
    start = at + step.delimiter.size();
  }
  if (start < text.size()) {
    out.push_back({base + static_cast<std::uint32_t>(start), base + static_cast<std::uint32_t>(text.size())});
  }
}

void run_fixed_length(const FixedLength& step, std::string_view text, std::uint32_t base, std::vector<Span>& out) {
  if (text.empty()) return;
  std::uint32_t start = 0;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += walker::utf8_sequence_length(static_cast<unsigned char>(text[i]))) {
    if (step.length != 0 && count != 0 && count % step.length == 0) {
      out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
      start = static_cast<std::uint32_t>(i);
    }
    ++count;
  }
  out.push_back({base + start, base + static_cast<std::uint32_t>(text.size())});
}

// Calls on_match(begin, end) for every match of `split` in `text`, or for
// some of them once `stop` is set.
template <class OnMatch>
Status for_each_match(const Split& split, std::string_view text, OnMatch&& on_match, const std::atomic<bool>* stop) {
  if (split.pattern) return regex::find_all(*split.pattern, text, on_match, stop);
  interrupt::StopCheck check(stop);
  for (std::size_t at = text.find(split.literal); at != std::string_view::npos && !check.due(at);
       at = text.find(split.literal, at + split.literal.size())) {
    on_match(at, at + split.literal.size());
  }
  return Status::success();
}

// The matches of `split` over `text` as (span, is_match) pairs that cover it.
Status find_matches(const Split& split, std::string_view text, std::vector<MatchSpan>& matches,
                    const std::atomic<bool>* stop) {
  std::uint32_t previous = 0;
  RUNEFORGE_CHECK(for_each_match(split, text, [&](std::size_t begin, std::size_t end) {
    if (begin != previous) matches.push_back({{previous, static_cast<std::uint32_t>(begin)}, false});
    matches.push_back({{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)}, true});
    previous = static_cast<std::uint32_t>(end);
  }, stop));
  if (previous != text.size()) matches.push_back({{previous, static_cast<std::uint32_t>(text.size())}, false});
  if (split.invert) {
    for (MatchSpan& m : matches) m.is_match = !m.is_match;
  }
  return Status::success();
}

// Isolated keeps matches and gaps alike, so they go straight out, in order
// (the published patterns all split this way).
Status run_isolated(const Split& split, std::string_view text, std::uint32_t base, std::vector<Span>& out,
                    const std::atomic<bool>* stop) {
  std::uint32_t previous = 0;
  RUNEFORGE_CHECK(for_each_match(split, text, [&](std::size_t begin, std::size_t end) {
    if (begin != previous) out.push_back({base + previous, base + static_cast<std::uint32_t>(begin)});
    if (end != begin) out.push_back({base + static_cast<std::uint32_t>(begin), base + static_cast<std::uint32_t>(end)});
    previous = static_cast<std::uint32_t>(end);
  }, stop));
  if (previous != text.size()) out.push_back({base + previous, base + static_cast<std::uint32_t>(text.size())});
  return Status::success();
}

}  // namespace

ClassRuns make_class_runs(CharSet drop, CharSet isolate, CharSet keep) {
  ClassRuns runs{drop, isolate, keep, {}, {}};
  for (char32_t cp = 0; cp < 128; ++cp) runs.ascii_codes[cp] = static_cast<std::uint8_t>(class_code(runs, cp));
  for (std::uint8_t code = 0; code < runs.ascii_stops.size(); ++code) {
    bool at_digits = true, at_non_digits = true;
    for (unsigned b = 0; b < 128; ++b) {
      const bool stops = runs.ascii_codes[b] != code;
      const bool digit = b >= '0' && b <= '9';
      at_digits = at_digits && stops == digit;
      at_non_digits = at_non_digits && stops != digit;
    }
    runs.ascii_stops[code] = at_digits ? AsciiStops::AtDigits : at_non_digits ? AsciiStops::AtNonDigits : AsciiStops::ByTable;
  }
  return runs;
}

void apply_behavior(const std::vector<MatchSpan>& matches, Behavior behavior, std::uint32_t base,
                    std::vector<MatchSpan>& cut, std::vector<Span>& out) {
  // (span, removed) pairs, as the oracle folds them.
  cut.clear();
  bool previous_match = false;
  switch (behavior) {
    case Behavior::Isolated:
      for (const MatchSpan& m : matches) cut.push_back({m.span, false});
      break;
    case Behavior::Removed:
      cut.assign(matches.begin(), matches.end());
      break;
    case Behavior::Contiguous:
      for (const MatchSpan& m : matches) {
        if (m.is_match == previous_match && !cut.empty()) {
          cut.back().span.end = m.span.end;
        } else {
          cut.push_back({m.span, false});
        }
        previous_match = m.is_match;
      }
      break;
    case Behavior::MergedWithPrevious:
      for (const MatchSpan& m : matches) {
        if (m.is_match && !previous_match && !cut.empty()) {
          cut.back().span.end = m.span.end;
        } else {
          cut.push_back({m.span, false});
        }
        previous_match = m.is_match;
      }
      break;
    case Behavior::MergedWithNext:
      for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        if (m->is_match && !previous_match && !cut.empty()) {
          cut.back().span.begin = m->span.begin;
        } else {
          cut.push_back({m->span, false});
        }
        previous_match = m->is_match;
      }
      std::reverse(cut.begin(), cut.end());
      break;
  }
  for (const MatchSpan& m : cut) {
    if (!m.is_match && m.span.begin != m.span.end) out.push_back({base + m.span.begin, base + m.span.end});
  }
}

const regex::Scanner* isolated_scanner(const Step& step) {
  if (const auto* sequence = std::get_if<ScannedSequence>(&step)) return &sequence->scanner;
  const Split* split = std::get_if<Split>(&step);
  if (!split || split->behavior != Behavior::Isolated || !split->pattern ||
      split->pattern->scanner.kind == regex::ScannerKind::None) {
    return nullptr;
  }
  return &split->pattern->scanner;
}

namespace {

// Pieces from a scanner's ends, which cover `text` from its start.
void scanned_pieces(const regex::Scanner& scanner, std::string_view text, std::uint32_t base,
                    std::vector<std::uint32_t>& ends, std::vector<Span>& out, const std::atomic<bool>* stop) {
  ends.clear();
  regex::isolated_pieces(scanner, text, ends, stop);
  std::uint32_t begin = 0;
  for (const std::uint32_t end : ends) {
    out.push_back({base + begin, base + end});
    begin = end;
  }
}

}  // namespace

Status run_step(const Step& step, std::string_view text, std::uint32_t base, StepScratch& scratch,
                std::vector<Span>& out, const std::atomic<bool>* stop) {
  if (const auto* runs = std::get_if<ClassRuns>(&step)) {
    run_class_runs(*runs, text, base, out, stop);
  } else if (const auto* merge = std::get_if<PunctuationMerge>(&step)) {
    run_punctuation_merge(merge->behavior, text, base, out);
  } else if (const auto* delimiter = std::get_if<CharDelimiter>(&step)) {
    run_char_delimiter(*delimiter, text, base, out);
  } else if (const auto* fixed = std::get_if<FixedLength>(&step)) {
    run_fixed_length(*fixed, text, base, out);
  } else if (std::holds_alternative<ScriptRuns>(step)) {
    run_unicode_scripts(text, base, out, stop);
  } else if (const regex::Scanner* scanner = isolated_scanner(step)) {
    scanned_pieces(*scanner, text, base, scratch.ends, out, stop);
  } else {
    const Split& split = std::get<Split>(step);
    if (text.empty()) return Status::success();
    if (split.behavior == Behavior::Isolated) return run_isolated(split, text, base, out, stop);
    scratch.matches.clear();
    RUNEFORGE_CHECK(find_matches(split, text, scratch.matches, stop));
    apply_behavior(scratch.matches, split.behavior, base, scratch.cut, out);
  }
  return Status::success();
}

}  // namespace pre_tokenizers
