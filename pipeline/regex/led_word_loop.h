// The scan loop the cl100k family's pattern and the o200k family's share:
// both let one character of [^\r\n\p{L}\p{N}] lead a word and take line
// breaks after a run of punctuation, so their commonest matches are found
// the same way from the first two bytes.
#pragma once

#include <array>
#include <cstddef>

#include "pipeline/regex/scan_text.h"

namespace regex {

template <bool kApostropheLeads>
inline constexpr std::array<bool, 256> kWordLeads = ascii_leads(kApostropheLeads);

// Takes the commonest matches without the full branch order: words from an
// ASCII letter, alone or after one ASCII character that may lead them, and
// runs of ASCII other than letters, digits and spaces, alone or after one
// space, when no character beyond ASCII, which could begin a word, follows
// the first. `Family` gives `kApostropheLeads` (false: an apostrophe may
// begin a contraction instead, and neither leads a word nor begins a run
// here), `word(text, first)` (the end of the word whose first letter is at
// `first`), `slashes()` (a run takes slashes after it, with line breaks)
// and `match(text, i)` (the full branch order). Runs from `i`, where a
// match begins, and returns where the first match at or past `stop` begins
// (or text.n).
template <class Family, class OnMatch>
std::size_t led_word_matches_until(const Text& text, const Family& family, std::size_t i, std::size_t stop,
                                   OnMatch& on_match) {
  while (i < stop) {
    const unsigned char b = text.p[i];
    const std::size_t first = i + kWordLeads<Family::kApostropheLeads>[b];
    const unsigned char next = i + 1 < text.n ? text.p[i + 1] : 0;
    std::size_t end;
    if (first < text.n && is_ascii_letter(text.p[first])) {
      end = family.word(text, first);
    } else if (b == ' ' && i + 1 < text.n && (kAsciiClasses[next] & kOthers.bit) != 0) {
      end = text.line_breaks(text.run(i + 2, kOthers), family.slashes());
    } else if ((kAsciiClasses[b] & kOthers.bit) != 0 && (Family::kApostropheLeads || b != '\'') && next < 0x80) {
      end = text.line_breaks(text.run(i + 1, kOthers), family.slashes());
    } else {
      end = family.match(text, i);
    }
    on_match(i, end);
    i = end;
  }
  return i;
}

}  // namespace regex
