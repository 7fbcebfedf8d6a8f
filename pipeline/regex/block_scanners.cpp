#include "pipeline/regex/block_scanners.h"

#include <bit>

#include "pipeline/regex/block_driver.h"
#include "pipeline/regex/match_loops.h"

namespace regex {
namespace {

// GPT-2's ends (bit j: a piece ends before byte j of the block at `b`): a
// run of letters, of digits or of other characters begins a piece (at the
// space before it when there is one: ` ?\p{L}+` takes it), a run of
// whitespace begins one, and so does the last character of a whitespace run
// that a non-space follows (`\s+(?!\S)` gives it back). An apostrophe that
// begins a piece takes the contraction after it ('s, 're, ...) into the
// piece, which moves the ends around the contraction.
struct Gpt2Blocks {
  static constexpr unsigned kExtras = kApostrophes;
  [[gnu::always_inline]] std::uint64_t ends(const Text& text, std::size_t b, const BlockMasks& m,
                                            const BlockCarry& before, BlockCarry& after) const {
    const BlockMasks& p = before.masks;
    const std::uint64_t run_starts = (m.letters & ~shifted_in(m.letters, p.letters)) |
                                     (m.digits & ~shifted_in(m.digits, p.digits)) |
                                     (m.others & ~shifted_in(m.others, p.others));
    const std::uint64_t spaces_before = shifted_in(m.spaces, p.spaces);
    const bool space_after = b + 64 >= text.n || is_space(text.at(b + 64));
    const std::uint64_t spaces_after = (m.spaces >> 1) | (std::uint64_t{space_after} << 63);
    std::uint64_t found = (run_starts & ~shifted_in(m.blanks, p.blanks)) | (m.spaces & ~spaces_before) |
                          (m.spaces & spaces_before & ~spaces_after);
    found = (found | before.moved_in) & ~before.moved_out;
    for (std::uint64_t c = found & m.apostrophes; c != 0; c &= c - 1) {
      const std::size_t at = b + static_cast<std::size_t>(std::countr_zero(c));
      const std::size_t end = contraction(text, at, false);
      if (end == 0) continue;
      // The letter after the apostrophe no longer begins a piece; the
      // character after the contraction does.
      const std::size_t letter = at + 1 - b;
      const std::size_t past = end - b;
      if (letter < 64) found &= ~bit(letter); else after.moved_out |= 1;
      if (past < 64) found |= bit(past); else after.moved_in |= bit(past - 64);
    }
    return found;
  }

  std::size_t scan_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) const {
    return gpt2_ends_until(text, start, stop, ends);
  }
};

// DeepSeek's sequence in a stretch of ASCII (digits are runs of up to
// three, cut by the first split): run_and_space_ends with punctuation and
// symbols for the runs and digits (which end the stretch, as the
// look-ahead sees it) no solid character; a run of digits begins a piece,
// and so does a run of controls (gaps no branch takes); a run of letters
// does unless a control or what letter_leads says leads it
// (`[^\r\n\p{L}\p{P}\p{S}]?[\p{L}\p{M}]+`, `[P][A-Za-z]+`).
struct DeepseekBlocks {
  static constexpr unsigned kExtras = kLineBreaks | kControls;
  [[gnu::always_inline]] std::uint64_t ends(const Text& text, std::size_t b, const BlockMasks& m,
                                            const BlockCarry& before, BlockCarry& after) const {
    const BlockMasks& p = before.masks;
    bool letter_next = false, solid_next = false;  // the character after the block
    if (b + 64 < text.n) {
      const Char c = text.at(b + 64);
      letter_next = is_letter_or_mark(c) && !is_kana_or_han(c);
      solid_next = !is_space(c) && !is_number(c) && !is_kana_or_han(c);
    }
    const std::uint64_t punctuation = m.others & ~m.controls;
    const std::uint64_t punctuation_before = p.others & ~p.controls;
    const std::uint64_t controls_before = shifted_in(m.controls, p.controls);
    const std::uint64_t solid_after = (~(m.spaces | m.digits) >> 1) | (std::uint64_t{solid_next} << 63);
    const std::uint64_t letters_after = (m.letters >> 1) | (std::uint64_t{letter_next} << 63);
    const std::uint64_t leads = controls_before | letter_leads(m, p, punctuation, punctuation_before);
    const std::uint64_t found =
        run_and_space_ends(text, b, m, before, punctuation, punctuation_before, solid_after, m.line_breaks, after) |
        (m.letters & ~shifted_in(m.letters, p.letters) & ~leads) | (m.controls & (~controls_before | letters_after)) |
        (m.digits & ~shifted_in(m.digits, p.digits)) | digit_chunk_ends(m.digits, 3, before, after) |
        before.moved_in;
    return found;
  }

  // The character loop, with the gaps between its matches written as pieces.
  std::size_t scan_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) const {
    return deepseek_ends_until(text, start, stop, ends);
  }
};

// The cl100k family's ends: run_and_space_ends with the other characters
// for the runs and every non-space solid; a run of digits begins a piece
// and so does each `cap`-th digit of it; a run of letters does unless what
// letter_leads says leads it (`[^\r\n\p{L}\p{N}]?\p{L}+`). An apostrophe
// that begins a piece and a contraction after it, in either case, make a
// piece of their own.
struct Cl100kBlocks {
  static constexpr unsigned kExtras = kApostrophes | kLineBreaks;
  std::uint32_t cap;  // most digits in one piece (0: no bound)

  [[gnu::always_inline]] std::uint64_t ends(const Text& text, std::size_t b, const BlockMasks& m,
                                            const BlockCarry& before, BlockCarry& after) const {
    const BlockMasks& p = before.masks;
    const bool solid_next = b + 64 < text.n && !is_space(text.at(b + 64));
    const std::uint64_t solid_after = (~m.spaces >> 1) | (std::uint64_t{solid_next} << 63);
    std::uint64_t found = run_and_space_ends(text, b, m, before, m.others, p.others, solid_after, m.line_breaks, after) |
                          (m.letters & ~shifted_in(m.letters, p.letters) & ~letter_leads(m, p, m.others, p.others)) |
                          (m.digits & ~shifted_in(m.digits, p.digits)) | before.moved_in;
    if (cap != 0) found |= digit_chunk_ends(m.digits, cap, before, after);
    for (std::uint64_t c = found & m.apostrophes; c != 0; c &= c - 1) {
      const std::size_t at = b + static_cast<std::size_t>(std::countr_zero(c));
      const std::size_t end = contraction(text, at, true);
      if (end == 0) continue;
      const std::size_t past = end - b;
      if (past < 64) found |= bit(past); else after.moved_in |= bit(past - 64);
    }
    return found;
  }

  std::size_t scan_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) const {
    return cl100k_ends_until(text, cap, start, stop, ends);
  }
};

}  // namespace

void write_gpt2_pieces(const Text& text, EndWriter& ends) { block_pieces(text, Gpt2Blocks{}, ends); }

void write_cl100k_pieces(const Text& text, std::uint32_t cap, EndWriter& ends) {
  block_pieces(text, Cl100kBlocks{cap}, ends);
}

void write_deepseek_pieces(const Text& text, EndWriter& ends) { block_pieces(text, DeepseekBlocks{}, ends); }

}  // namespace regex
