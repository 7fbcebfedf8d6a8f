#include "pipeline/pre-tokenizers/steps.h"

#include <algorithm>

#include "pipeline/regex/char_class.h"
#include "walker/code_point.h"

namespace pre_tokenizers {
namespace {

using runeforge::Status;

bool is_ascii_punctuation(char32_t cp) {
  return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
         (cp >= 0x7B && cp <= 0x7E);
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
      return (regex::char_flags(cp) & regex::kNumber) != 0;
    case CharSet::Word:
      return cp == 0x200C || cp == 0x200D ||
             (regex::char_flags(cp) & (regex::kAlphabetic | regex::kMark | regex::kNd | regex::kPc)) != 0;
  }
  return false;
}

enum class Policy : unsigned char { Keep, Remove, Isolate };

// The oracle's generic cut: a span ends where the class changes or at every
// isolated character; spans of removed classes are dropped.
template <class Classify, class PolicyOf>
void split_classes(std::string_view text, std::uint32_t base, std::vector<Span>& out, Classify&& classify,
                   PolicyOf&& policy_of) {
  std::uint32_t start = 0;
  bool have_previous = false;
  int previous = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    const int c = classify(cp.value);
    if (have_previous && (previous != c || policy_of(c) == Policy::Isolate)) {
      if (policy_of(previous) != Policy::Remove) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
      start = static_cast<std::uint32_t>(i);
    }
    previous = c;
    have_previous = true;
    i += cp.length;
  }
  if (have_previous && policy_of(previous) != Policy::Remove) {
    out.push_back({base + start, base + static_cast<std::uint32_t>(text.size())});
  }
}

void run_class_runs(const ClassRuns& runs, std::string_view text, std::uint32_t base, std::vector<Span>& out) {
  split_classes(
      text, base, out,
      [&](char32_t cp) {
        if (in_set(runs.drop, cp)) return 3;
        if (in_set(runs.isolate, cp)) return 2;
        if (in_set(runs.keep, cp)) return 1;
        return 0;
      },
      [](int c) { return c == 3 ? Policy::Remove : c == 2 ? Policy::Isolate : Policy::Keep; });
}

// Punctuation merged with a neighbour, or kept in contiguous runs.
void run_punctuation_merge(Behavior behavior, std::string_view text, std::uint32_t base, std::vector<Span>& out) {
  if (behavior == Behavior::Contiguous) {
    split_classes(
        text, base, out, [](char32_t cp) { return in_set(CharSet::Punctuation, cp) ? 1 : 0; },
        [](int) { return Policy::Keep; });
    return;
  }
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

// The matches of `split` over `text` as (span, is_match) pairs that cover it.
Status find_matches(const Split& split, std::string_view text, std::vector<MatchSpan>& matches) {
  std::uint32_t previous = 0;
  const auto on_match = [&](std::size_t begin, std::size_t end) {
    if (begin != previous) matches.push_back({{previous, static_cast<std::uint32_t>(begin)}, false});
    matches.push_back({{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)}, true});
    previous = static_cast<std::uint32_t>(end);
  };
  if (split.pattern) {
    RUNEFORGE_CHECK(regex::find_all(*split.pattern, text, on_match));
  } else {
    for (std::size_t at = text.find(split.literal); at != std::string_view::npos;
         at = text.find(split.literal, at + split.literal.size())) {
      on_match(at, at + split.literal.size());
    }
  }
  if (previous != text.size()) matches.push_back({{previous, static_cast<std::uint32_t>(text.size())}, false});
  if (split.invert) {
    for (MatchSpan& m : matches) m.is_match = !m.is_match;
  }
  return Status::success();
}

}  // namespace

void apply_behavior(const std::vector<MatchSpan>& matches, Behavior behavior, std::uint32_t base,
                    std::vector<Span>& out) {
  // (span, removed) pairs, as the oracle folds them.
  std::vector<MatchSpan> cut;
  cut.reserve(matches.size());
  bool previous_match = false;
  switch (behavior) {
    case Behavior::Isolated:
      for (const MatchSpan& m : matches) cut.push_back({m.span, false});
      break;
    case Behavior::Removed:
      cut = matches;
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

Status run_step(const Step& step, std::string_view text, std::uint32_t base, std::vector<Span>& out) {
  if (const auto* runs = std::get_if<ClassRuns>(&step)) {
    run_class_runs(*runs, text, base, out);
  } else if (const auto* merge = std::get_if<PunctuationMerge>(&step)) {
    run_punctuation_merge(merge->behavior, text, base, out);
  } else if (const auto* delimiter = std::get_if<CharDelimiter>(&step)) {
    run_char_delimiter(*delimiter, text, base, out);
  } else if (const auto* fixed = std::get_if<FixedLength>(&step)) {
    run_fixed_length(*fixed, text, base, out);
  } else {
    const Split& split = std::get<Split>(step);
    std::vector<MatchSpan> matches;
    if (text.empty()) return Status::success();
    RUNEFORGE_CHECK(find_matches(split, text, matches));
    apply_behavior(matches, split.behavior, base, out);
  }
  return Status::success();
}

}  // namespace pre_tokenizers
