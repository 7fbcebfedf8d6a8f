#include "pipeline/regex/match_loops.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "pipeline/regex/char_class.h"
#include "pipeline/regex/led_word_loop.h"
#include "walker/code_point.h"

namespace regex {
namespace {

// GPT-2's pattern at `i`: the end of its match. Past the contractions each
// branch is an optional space and a run of one class, decided by the first
// character that is not that space; the run goes on from just after it, so
// no character is decoded twice.
std::size_t gpt2_match(const Text& text, std::size_t i) {
  Char c = text.at(i);
  std::size_t first = i;  // the first character of the class run
  if (c.cp == ' ' && i + 1 < text.n) {
    const Char next = text.at(i + 1);
    if (!is_space(next)) {
      c = next;
      first = i + 1;
    }
  } else if (c.cp == '\'') {
    if (const std::size_t end = contraction(text, i, false)) return end;
  }
  if (is_letter(c)) return text.wide_letters(first + c.length, kLetters);
  if (is_number(c)) return text.run(first + c.length, kNumbers);
  if (is_other(c)) return text.run(first + c.length, kOthers);
  return text.whitespace<false>(i);
}

// The scan loop takes the commonest matches, runs whose first character
// (alone or after one space) is ASCII and no apostrophe, without
// gpt2_match's class tests. It runs from `i`, where a match begins, and
// returns where the first match at or past `stop` begins (or text.n).
template <class OnMatch>
std::size_t gpt2_matches_until(const Text& text, std::size_t i, std::size_t stop, OnMatch& on_match) {
  while (i < stop) {
    const std::size_t first = i + (text.p[i] == ' ');
    const std::uint8_t classes = first < text.n ? kAsciiClasses[text.p[first]] : 0;
    std::size_t end;
    if ((classes & kLetters.bit) != 0) {
      end = text.letters(first + 1, kLetters);
    } else if ((classes & kOthers.bit) != 0 && text.p[first] != '\'') {
      end = text.run(first + 1, kOthers);
    } else if ((classes & kNumbers.bit) != 0) {
      end = text.run(first + 1, kNumbers);
    } else {
      end = gpt2_match(text, i);
    }
    on_match(i, end);
    i = end;
  }
  return i;
}

template <class OnMatch>
void gpt2_matches(const Text& text, OnMatch& on_match) {
  gpt2_matches_until(text, 0, text.n, on_match);
}

// The cl100k family's pattern at `i`, with `cap` its bound on digits: the
// end of its match. A letter run may follow one character that is no line
// break, letter or number, which the character after it decides.
std::size_t cl100k_match(const Text& text, std::size_t i, std::uint32_t cap) {
  const Char c = text.at(i);
  const std::size_t after = i + c.length;
  if (c.cp == '\'') {
    if (const std::size_t end = contraction(text, i, true)) return end;
  }
  if (is_letter(c)) return text.wide_letters(after, kLetters);
  if (is_number(c)) return text.numbers(i, cap);
  if (!is_line_break(c) && after < text.n) {
    const Char next = text.at(after);
    if (is_letter(next)) return text.wide_letters(after + next.length, kLetters);
    if (c.cp == ' ' && is_other(next)) return text.line_breaks(text.run(after + next.length, kOthers));
  }
  if (is_other(c)) return text.line_breaks(text.run(after, kOthers));
  return text.whitespace<true>(i);
}

// The cl100k family's scan loop: its words are runs of letters, and an
// apostrophe may begin a contraction.
struct Cl100kLoop {
  static constexpr bool kApostropheLeads = false;
  std::uint32_t cap;

  std::size_t word(const Text& text, std::size_t first) const { return text.letters(first + 1, kLetters); }
  bool slashes() const { return false; }
  std::size_t match(const Text& text, std::size_t i) const { return cl100k_match(text, i, cap); }
};

template <class OnMatch>
void cl100k_matches(const Text& text, std::uint32_t cap, OnMatch& on_match) {
  led_word_matches_until(text, Cl100kLoop{cap}, 0, text.n, on_match);
}

// The ASCII punctuation class DeepSeek's pattern spells out is exactly the
// ASCII characters of [\p{P}\p{S}].
static_assert([] {
  for (char32_t c = 0; c < 128; ++c) {
    const bool listed =
        (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    if (listed != kPunctuationSymbols.contains(kAsciiFlags[c])) return false;
  }
  return true;
}());

// DeepSeek's letter, punctuation and space pattern at `i`: the end of its
// match, or 0 where none starts (it leaves digits and a few other
// characters to the gaps between matches). A letter run may follow one
// character that is no line break, letter, punctuation or symbol, which the
// character after it decides. `kInStretch`: the text ends at the first
// number, kana or han (see deepseek_matches); the character at `i` is none.
template <bool kInStretch>
std::size_t deepseek_words_match(const Text& text, std::size_t i) {
  constexpr const CharClass& kRunLetters = kInStretch ? kLettersMarksOutsideKanaHan : kLettersMarks;
  constexpr const CharClass& kRunPunctuation = kInStretch ? kPunctuationSymbolsOutsideKanaHan : kPunctuationSymbols;
  const auto ends_stretch = [&](const Char& c) { return kInStretch && (is_number(c) || is_kana_or_han(c)); };
  const Char c = text.at(i);
  const std::size_t after = i + c.length;
  if (is_letter_or_mark(c)) return text.wide_letters(after, kRunLetters);
  if (is_punctuation_or_symbol(c)) {
    if (c.cp < 0x80 && after < text.n && is_ascii_letter(text.p[after])) return text.ascii_letters(after + 1);
    return text.line_breaks(text.run(after, kRunPunctuation));
  }
  if (!is_line_break(c) && after < text.n) {
    const Char next = text.at(after);
    if (!ends_stretch(next)) {
      if (is_letter_or_mark(next)) return text.wide_letters(after + next.length, kRunLetters);
      if (c.cp == ' ' && is_punctuation_or_symbol(next)) {
        return text.line_breaks(text.run(after + next.length, kRunPunctuation));
      }
    }
  }
  if (!is_space(c)) return 0;
  return text.whitespace<true>(i, [&](std::size_t j) { return ends_stretch(text.at(j)); });
}

// The ASCII characters before an ASCII letter that DeepSeek's pattern takes
// with the letter run that follows: punctuation, which only ASCII letters
// may follow, and what may lead letters and marks; `kInStretch`, digits
// left out (they end the stretch).
enum DeepseekLead : unsigned char { kNoLead, kLeadsAsciiLetters, kLeadsLetters };
template <bool kInStretch>
constexpr std::array<DeepseekLead, 256> kDeepseekLeads = [] {
  std::array<DeepseekLead, 256> leads{};
  for (unsigned b = 0; b < 128; ++b) {
    const std::uint32_t flags = kAsciiFlags[b];
    if (kPunctuationSymbols.contains(flags)) {
      leads[b] = kLeadsAsciiLetters;
    } else if (b != '\r' && b != '\n' && !kLetters.contains(flags) && !(kInStretch && kNumbers.contains(flags))) {
      leads[b] = kLeadsLetters;
    }
  }
  return leads;
}();

// Calls on_piece(begin, end) for each piece of an Isolated split of a text
// of `size` bytes whose matches `scan(on_match)` reports: each match and
// each gap between.
template <class Scan, class OnPiece>
void for_each_piece(std::size_t size, Scan&& scan, OnPiece&& on_piece) {
  std::size_t previous = 0;
  const auto on_match = [&](std::size_t begin, std::size_t end) {
    if (begin != previous) on_piece(previous, begin);
    on_piece(begin, end);
    previous = end;
  };
  scan(on_match);
  if (previous != size) on_piece(previous, size);
}

// DeepSeek's three Isolated splits in one pass, or its word pattern alone.
//
// The sequence cuts runs of up to three numbers, then runs of kana and han
// in what is left, then runs the word pattern on each piece left of those,
// as a text of its own. Cutting the stretches first would read every byte
// twice, so the word pattern runs over the whole text instead with
// `kInStretch`: its runs stop before kana and han, its look-aheads take a
// number, kana or han for the end of the text, and the scan loop cuts those
// itself. A run of numbers is reported as one match (the word pattern
// leaves it whole: none of its branches takes a number without a letter
// after it); the pieces the word pattern makes of a run of kana and han are
// each reported as one, so that the gaps of one stretch never join those of
// the next. The scan loop takes the commonest matches without
// deepseek_words_match's class tests: ASCII letters alone or after one ASCII
// character that may lead them, and runs of punctuation and symbols from an
// ASCII one, alone or after one space.
// It runs from `i`, where a match begins, and returns where the first match
// at or past `stop` begins (or text.n).
template <bool kInStretch, class OnMatch>
std::size_t deepseek_matches_until(const Text& text, std::size_t i, std::size_t stop, OnMatch& on_match) {
  constexpr const CharClass& kRunLetters = kInStretch ? kLettersMarksOutsideKanaHan : kLettersMarks;
  constexpr const CharClass& kRunPunctuation = kInStretch ? kPunctuationSymbolsOutsideKanaHan : kPunctuationSymbols;
  while (i < stop) {
    const unsigned char b = text.p[i];
    const DeepseekLead lead = kDeepseekLeads<kInStretch>[b];
    std::size_t end;
    if (is_ascii_letter(b)) {
      end = text.letters(i + 1, kRunLetters);
    } else if (lead != kNoLead && i + 1 < text.n && is_ascii_letter(text.p[i + 1])) {
      end = lead == kLeadsAsciiLetters ? text.ascii_letters(i + 2) : text.letters(i + 2, kRunLetters);
    } else if ((kAsciiClasses[b] & kPunctuationSymbols.bit) != 0) {
      end = text.line_breaks(text.run(i + 1, kRunPunctuation));
    } else if (b == ' ' && i + 1 < text.n && (kAsciiClasses[text.p[i + 1]] & kPunctuationSymbols.bit) != 0) {
      end = text.line_breaks(text.run(i + 2, kRunPunctuation));
    } else {
      if constexpr (kInStretch) {
        const Char c = text.at(i);
        if (is_number(c)) {
          end = text.numbers(i, 3);
          on_match(i, end);
          i = end;
          continue;
        }
        if (is_kana_or_han(c)) {
          end = text.run(i, [](const Char& c) { return is_kana_or_han(c); });
          const Text run(std::string_view(reinterpret_cast<const char*>(text.p + i), end - i));
          for_each_piece(
              run.n, [&](auto& on_run_match) { deepseek_matches<false>(run, on_run_match); },
              [&](std::size_t begin, std::size_t piece_end) { on_match(i + begin, i + piece_end); });
          i = end;
          continue;
        }
      }
      end = deepseek_words_match<kInStretch>(text, i);
      if (end == 0) {
        // No match begins inside a gap, so the loop goes on to the next one.
        i += walker::utf8_sequence_length(b);
        stop = std::max(stop, std::min(i + 1, text.n));
        continue;
      }
    }
    on_match(i, end);
    i = end;
  }
  return i;
}

template <bool kInStretch, class OnMatch>
void deepseek_matches(const Text& text, OnMatch& on_match) {
  deepseek_matches_until<kInStretch>(text, 0, text.n, on_match);
}

// No number is kana or han, so a run of them needs no test for numbers
// where it follows the split by numbers.
static_assert([] {
  for (char32_t cp = 0x3040; cp <= 0x9FA5; ++cp) {
    if (is_kana_or_han(cp) && kNumbers.contains(char_flags(cp))) return false;
  }
  return true;
}());

// The patterns of a single class run: \p{N}{1,cap} and the kana and han.
template <class OnMatch>
void class_run_matches(const Text& text, const Scanner& scanner, OnMatch& on_match) {
  std::size_t i = 0;
  while (i < text.n) {
    const std::size_t end = scanner.kind == ScannerKind::NumberRuns
                                ? text.numbers(i, scanner.cap)
                                : text.run(i, [](const Char& c) { return is_kana_or_han(c); });
    if (end == i) {
      i += walker::utf8_sequence_length(text.p[i]);
      continue;
    }
    on_match(i, end);
    i = end;
  }
}

// Calls on_match(begin, end) for every match of a pattern the loops here run.
template <class OnMatch>
void matches(const Scanner& scanner, const Text& text, OnMatch&& on_match) {
  switch (scanner.kind) {
    case ScannerKind::Gpt2:
      return gpt2_matches(text, on_match);
    case ScannerKind::Cl100k:
      return cl100k_matches(text, scanner.cap, on_match);
    case ScannerKind::NumberRuns:
    case ScannerKind::KanaHanRuns:
      return class_run_matches(text, scanner, on_match);
    case ScannerKind::DeepseekWords:
      return deepseek_matches<false>(text, on_match);
    case ScannerKind::CasedWords:
    case ScannerKind::DeepseekSequence:
    case ScannerKind::None:
      return;
  }
}

}  // namespace

void loop_matches(const Scanner& scanner, const Text& text, void* context, ScanSink sink) {
  matches(scanner, text, [&](std::size_t begin, std::size_t end) { sink(context, begin, end); });
}

void write_loop_pieces(const Scanner& scanner, const Text& text, EndWriter& ends) {
  for_each_piece(
      text.n, [&](auto& on_match) { matches(scanner, text, on_match); },
      [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); });
}

std::size_t gpt2_ends_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) {
  const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
  return gpt2_matches_until(text, start, stop, push_end);
}

std::size_t cl100k_ends_until(const Text& text, std::uint32_t cap, std::size_t start, std::size_t stop,
                              EndWriter& ends) {
  const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
  return led_word_matches_until(text, Cl100kLoop{cap}, start, stop, push_end);
}

std::size_t deepseek_ends_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) {
  std::size_t previous = start;
  const auto on_match = [&](std::size_t begin, std::size_t end) {
    if (begin != previous) ends.push(static_cast<std::uint32_t>(begin));
    ends.push(static_cast<std::uint32_t>(end));
    previous = end;
  };
  const std::size_t i = deepseek_matches_until<true>(text, start, stop, on_match);
  if (i == text.n && previous != text.n) ends.push(static_cast<std::uint32_t>(text.n));
  return i;
}

}  // namespace regex
