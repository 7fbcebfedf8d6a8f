#include "pipeline/regex/cased_scanner.h"

#include <bit>

#include "pipeline/regex/block_driver.h"
#include "pipeline/regex/char_class.h"
#include "pipeline/regex/led_word_loop.h"

namespace regex {
namespace {

// The o200k family's words: `[C]*[S]+` and, where it fails, `[C]+[S]*`,
// with C the capitals, Lm, Lo and marks, and S the small letters, Lm, Lo
// and marks. The two classes overlap, so the greedy capitals give back:
// when no small follows their run, `[C]*[S]+` still matches if the run
// holds a character that is also small, the last one, which becomes the
// whole [S]+; only a run of Lu and Lt alone leaves it to `[C]+[S]*`, whose
// [S]* is then empty. Kimi's takes Han out of both classes.
struct CasedWord {
  std::size_t end = 0;        // 0: neither branch matches at the word's start
  bool first_branch = false;  // `[C]*[S]+` matched
};

CasedWord cased_word(const Text& text, std::size_t j, const Scanner& scanner) {
  const CharClass& capitals = scanner.han ? kCapitalsOutsideHan : kCapitals;
  std::size_t k = j;
  std::size_t last_small_end = 0;  // past the run's last character that is also small
  for (;;) {
    while (k < text.n && static_cast<unsigned char>(text.p[k] - 'A') < 26) ++k;
    if (k == text.n || text.p[k] < 0x80) break;
    const Char c = text.at(k);
    if (!capitals.holds(c)) break;
    k += c.length;
    if (kSmalls.contains(c.flags)) last_small_end = k;
  }
  const std::size_t smalls_end = text.run(k, scanner.han ? kSmallsOutsideHan : kSmalls);
  if (smalls_end > k) return {smalls_end, true};
  if (last_small_end != 0) return {last_small_end, true};
  return {k > j ? k : 0, false};
}

// A word's end, past the contraction after it when the pattern has them.
std::size_t with_contraction(const Text& text, std::size_t end, bool contractions) {
  if (!contractions || end >= text.n || text.p[end] != '\'') return end;
  const std::size_t contracted = contraction(text, end, true);
  return contracted != 0 ? contracted : end;
}

// The o200k family's pattern at `i`: the end of its match. A word may
// follow one character of [^\r\n\p{L}\p{N}], which the words after it
// decide. A mark is such a character and a member of both word classes:
// when the word after it has no small letter, the mark alone is the word
// `[C]*[S]+` makes, before `[C]+[S]*` is tried with the mark leading.
// Kimi's takes a run of Han first, whatever else the Han character is.
std::size_t cased_match(const Text& text, std::size_t i, const Scanner& scanner) {
  const Char c = text.at(i);
  const std::size_t after = i + c.length;
  if (scanner.han && is_han(c.cp)) return text.run(after, [](const Char& h) { return is_han(h.cp); });
  if (is_letter(c)) return with_contraction(text, cased_word(text, i, scanner).end, scanner.contractions);
  if (is_number(c)) return text.numbers(i, scanner.cap);
  if (!is_line_break(c)) {
    const CasedWord word = cased_word(text, after, scanner);
    if ((c.flags & kMark) != 0 && !word.first_branch) return with_contraction(text, after, scanner.contractions);
    if (word.end != 0) return with_contraction(text, word.end, scanner.contractions);
  }
  if (c.cp == ' ' && after < text.n) {
    const Char next = text.at(after);
    if (is_other(next)) return text.line_breaks(text.run(after + next.length, kOthers), scanner.slashes);
  }
  if (is_other(c)) return text.line_breaks(text.run(after, kOthers), scanner.slashes);
  return text.whitespace<true>(i);
}

// The o200k family's scan loop: its words are of capitals then small
// letters and take the contraction after them, and a run of punctuation
// takes slashes after it in o200k's and Tekken's.
struct CasedLoop {
  static constexpr bool kApostropheLeads = true;
  const Scanner& scanner;

  std::size_t word(const Text& text, std::size_t first) const {
    return with_contraction(text, cased_word(text, first, scanner).end, scanner.contractions);
  }
  bool slashes() const { return scanner.slashes; }
  std::size_t match(const Text& text, std::size_t i) const { return cased_match(text, i, scanner); }
};

// The o200k family's ends in ASCII, where its word classes are disjoint
// ([A-Z] and [a-z]): run_and_space_ends with the other characters for the
// runs, every non-space solid, and slashes in the tails of o200k's and
// Tekken's; a run of digits begins a piece and so does each `cap`-th digit
// of it; a run of letters begins one unless what letter_leads says leads
// it, and so does a capital after a small letter, where `[C]*[S]+` ends. A
// word takes the contraction after it: the apostrophe after its last letter
// begins no piece, the character after the contraction does. A letter of a
// contraction ends no word, so the apostrophe after it may only lead one.
struct CasedBlocks {
  static constexpr unsigned kExtras = kApostrophes | kLineBreaks | kCapitalLetters | kSlashes;
  const Scanner& scanner;

  [[gnu::always_inline]] std::uint64_t ends(const Text& text, std::size_t b, const BlockMasks& m,
                                            const BlockCarry& before, BlockCarry& after) const {
    const BlockMasks& p = before.masks;
    const bool solid_next = b + 64 < text.n && !is_space(text.at(b + 64));
    const std::uint64_t solid_after = (~m.spaces >> 1) | (std::uint64_t{solid_next} << 63);
    const std::uint64_t tails = scanner.slashes ? m.line_breaks | m.slashes : m.line_breaks;
    std::uint64_t found = run_and_space_ends(text, b, m, before, m.others, p.others, solid_after, tails, after);
    const std::uint64_t leads = letter_leads(m, p, m.others & ~after.absorbed, p.others & ~before.absorbed);
    const std::uint64_t smalls_before = shifted_in(m.letters & ~m.capitals, p.letters & ~p.capitals);
    found |= (m.letters & ~shifted_in(m.letters, p.letters) & ~leads) | (m.capitals & smalls_before) |
             (m.digits & ~shifted_in(m.digits, p.digits));
    if (scanner.cap != 0) found |= digit_chunk_ends(m.digits, scanner.cap, before, after);
    found = (found | before.moved_in) & ~before.moved_out;
    if (!scanner.contractions) return found;
    std::uint64_t contracted = before.moved_out;
    const std::uint64_t after_letters = shifted_in(m.letters, p.letters & ~before.contracted);
    for (std::uint64_t c = m.apostrophes & after_letters; c != 0; c &= c - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(c));
      if (at != 0 && (contracted & bit(at - 1)) != 0) continue;
      const std::size_t end = contraction(text, b + at, true);
      if (end == 0) continue;
      const std::size_t past = end - b;
      found &= ~(low_bits(past) & ~low_bits(at));
      contracted |= low_bits(past) & ~low_bits(at + 1);
      if (past < 64) {
        found |= bit(past);
      } else {
        after.moved_in |= bit(past - 64);
        after.moved_out |= low_bits(past - 64);
      }
    }
    after.contracted = contracted;
    return found;
  }

  std::size_t scan_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) const {
    const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
    return led_word_matches_until(text, CasedLoop{scanner}, start, stop, push_end);
  }
};

}  // namespace

void cased_scan(const Scanner& scanner, const Text& text, void* context, ScanSink sink) {
  const auto on_match = [&](std::size_t begin, std::size_t end) { sink(context, begin, end); };
  led_word_matches_until(text, CasedLoop{scanner}, 0, text.n, on_match);
}

void write_cased_pieces(const Scanner& scanner, const Text& text, EndWriter& ends) {
  block_pieces(text, CasedBlocks{scanner}, ends);
}

}  // namespace regex
