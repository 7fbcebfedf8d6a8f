// The driver of the scanners that cut ASCII a block of 64 bytes at a time
// (block_scanners.h), and the parts of their rules that several patterns
// share.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/regex/ascii_block.h"
#include "pipeline/regex/end_writer.h"
#include "pipeline/regex/scan_text.h"

namespace regex {

// The scanners over ASCII text, a block of 64 bytes a step.
//
// On ASCII text, whether a piece of GPT-2's pattern, the cl100k family's,
// the o200k family's or DeepSeek's sequence ends before a character
// depends, but for a few exceptions, only on the classes of the characters
// around it, so the ends in a block follow from its class masks
// (ascii_block.h) by shifts and logic operations, with no branch per piece
// (Gpt2Blocks, Cl100kBlocks and DeepseekBlocks in block_scanners.cpp,
// CasedBlocks in cased_scanner.cpp, say how). The exceptions are rare
// characters in a rare place (an apostrophe that begins a piece or follows
// a word, a line break before more whitespace, a run of digits), found in
// the masks and settled one by one.
// A block with a byte beyond ASCII goes to the pattern's character loop,
// from the last end found before that byte to past the block's last such
// byte. The text's last block is read from a copy padded with spaces, which
// end no piece before them, make no contraction and are no character a
// look-ahead looks for.

constexpr std::uint64_t bit(std::size_t j) { return std::uint64_t{1} << j; }
constexpr std::uint64_t low_bits(std::size_t count) { return count >= 64 ? ~std::uint64_t{0} : bit(count) - 1; }

// `mask` moved up by one byte (by two), the bytes before the block's first
// taken from the block before, whose mask is `previous`.
constexpr std::uint64_t shifted_in(std::uint64_t mask, std::uint64_t previous) {
  return (mask << 1) | (previous >> 63);
}
constexpr std::uint64_t shifted_in_two(std::uint64_t mask, std::uint64_t previous) {
  return (mask << 2) | (previous >> 62);
}

// What a block leaves the next one; all clear before a block a piece begins.
struct BlockCarry {
  BlockMasks masks;             // the block's classes
  std::uint64_t moved_in = 0;   // ends the block's exceptions put into the next block
  std::uint64_t moved_out = 0;  // and those they took out of it
  std::uint64_t absorbed = 0;   // the line breaks (and slashes) that punctuation runs took
  std::uint64_t contracted = 0; // the letters of the contractions words took
  unsigned digits = 0;          // digits of the run that goes on into the next block, modulo the cap on a match's
};

// The ends the digit runs of the block make every `cap` digits from their
// starts. `before` (the block before) says whether the first byte goes on
// with a run, and how many digits of it came before, modulo `cap`; `after`
// counts for the next block.
[[gnu::always_inline]] inline std::uint64_t digit_chunk_ends(std::uint64_t digits, unsigned cap, const BlockCarry& before, BlockCarry& after) {
  const bool goes_on = (before.masks.digits >> 63) != 0;
  std::uint64_t found = 0;
  while (digits != 0) {
    const auto j = static_cast<unsigned>(std::countr_zero(digits));
    const auto length = static_cast<unsigned>(std::countr_one(digits >> j));
    const unsigned counted = j == 0 && goes_on ? before.digits : 0;
    const unsigned first = j == 0 && goes_on ? (cap - counted) % cap : j + cap;
    for (unsigned k = first; k < j + length; k += cap) found |= bit(k);
    if (j + length == 64) after.digits = (counted + length) % cap;
    digits &= ~low_bits(j + length);
  }
  return found;
}

// The ends the cl100k family's pattern, the o200k family's and DeepSeek's
// make alike, in the block at `b`. `runs` is the block's mask of the class
// ` ?X+[\r\n]*` repeats (other characters; punctuation and symbols),
// `runs_before` that of the block before; `tails` marks what such a run
// takes after it (the line breaks, or with `[\r\n/]*` the slashes too);
// `solid_after` marks the characters followed by one that the look-ahead
// of `\s+(?!\S)` takes for \S. Runs of that class begin a piece (at a
// space before them, which they take) and take the tail after them, from
// a line break on (a slash right after a run is of the run); whitespace
// is cut as `\s*[\r\n]+|\s+(?!\S)|\s+` cuts it: a run begins a piece,
// and so do its last character where a solid one follows and the
// character after its last line break where more whitespace follows (found
// by scanning on from each such line break).
[[gnu::always_inline]] inline std::uint64_t run_and_space_ends(const Text& text, std::size_t b, const BlockMasks& m, const BlockCarry& before,
                                 std::uint64_t runs, std::uint64_t runs_before, std::uint64_t solid_after,
                                 std::uint64_t tails, BlockCarry& after) {
  const BlockMasks& p = before.masks;
  const std::uint64_t tabs = m.spaces & ~m.line_breaks;  // whitespace but line breaks
  // A tail right after such a run belongs to it: adding the bit of its
  // first line break carries through the rest of the tail and clears it.
  // A line break after a slash of the tail is a seed too, which the
  // addition sets instead of clearing, so the seeds are put back.
  const std::uint64_t seeds = (m.line_breaks & shifted_in(runs, runs_before)) | (tails & (before.absorbed >> 63));
  const std::uint64_t absorbed = (tails & ~(tails + seeds)) | seeds;
  // A slash the tail took is of no run: a run after the tail begins a piece.
  const std::uint64_t shifted_runs = shifted_in(runs & ~absorbed, runs_before & ~before.absorbed);
  std::uint64_t found = (runs & ~absorbed & ~shifted_runs & ~shifted_in(m.blanks, p.blanks)) |
                        (m.spaces & ~absorbed & ~shifted_in(m.spaces, p.spaces)) |
                        (tabs & shifted_in(absorbed, before.absorbed)) |
                        (tabs & shifted_in(tabs, p.spaces & ~p.line_breaks) & solid_after);
  bool tab_next = false;
  if (b + 64 < text.n) {
    const Char c = text.at(b + 64);
    tab_next = is_space(c) && !is_line_break(c);
  }
  const std::uint64_t tabs_after = (tabs >> 1) | (std::uint64_t{tab_next} << 63);
  for (std::uint64_t c = m.line_breaks & ~absorbed & tabs_after; c != 0; c &= c - 1) {
    const std::size_t next = static_cast<std::size_t>(std::countr_zero(c)) + 1;
    if (!no_break_ahead(text, b + next)) continue;
    if (next < 64) found |= bit(next); else after.moved_in |= 1;
  }
  after.absorbed = absorbed;
  return found;
}

// Where a run of letters begins no piece, in those patterns: after
// whitespace but a line break, or after a character of `runs` that begins a
// piece, which is one after none of its class and no space.
[[gnu::always_inline]] inline std::uint64_t letter_leads(const BlockMasks& m, const BlockMasks& p, std::uint64_t runs, std::uint64_t runs_before) {
  return shifted_in(m.spaces & ~m.line_breaks, p.spaces & ~p.line_breaks) |
         (shifted_in(runs, runs_before) & ~shifted_in_two(runs | m.blanks, runs_before | p.blanks));
}

// Writes the ends of the pieces from `start`, where a piece begins, block by
// block while the blocks are ASCII. Returns where the last piece it found
// begins: text.n when it reached the end (that end written too) or found
// the text's stop flag set (ends partial); else before a byte beyond ASCII,
// and `scan_until` is set past the last such byte of the block.
template <class Rule>
std::size_t ascii_blocks(const Text& text, const Rule& rule, std::size_t start, EndWriter& ends,
                         std::size_t& scan_until) {
  BlockCarry carry;
  std::size_t last = start;
  interrupt::StopCheck stop(text.stop);
  for (std::size_t b = start; b < text.n; b += 64) {
    if (stop.due(b)) return text.n;
    const std::size_t size = std::min<std::size_t>(64, text.n - b);
    const BlockMasks m = size == 64 ? classify_block<Rule::kExtras>(text.p + b)
                                    : classify_padded_block<Rule::kExtras>(text.p + b, size);
    const std::uint64_t high = m.high & low_bits(size);
    // The ends before the character ahead of the first byte beyond ASCII
    // depend on ASCII characters alone.
    const auto first_high = static_cast<std::size_t>(std::countr_zero(high));
    const std::uint64_t known = high == 0 ? low_bits(size) : first_high >= 2 ? low_bits(first_high - 1) : 0;
    BlockCarry next{.masks = m};
    std::uint64_t found = rule.ends(text, b, m, carry, next) & known;
    if (b == start) found &= ~std::uint64_t{1};  // the end before `start` is written
    if (found != 0) {
      ends.push_bits(b, found);
      last = b + 63 - static_cast<std::size_t>(std::countl_zero(found));
    }
    if (high != 0) {
      scan_until = b + 64 - static_cast<std::size_t>(std::countl_zero(high));
      return last;
    }
    carry = next;
  }
  ends.push(static_cast<std::uint32_t>(text.n));
  return text.n;
}

// Texts shorter than this go to the character loop whole. A block costs
// the same for three bytes as for 64, and a text's last block is classified
// from a padded copy, so plans that cut the text into short spans before
// the scanner (by script, digits or punctuation), which call it once per
// span, would pay a whole block for a span of a word or two; the character
// loop pays by the piece.
inline constexpr std::size_t kShortText = 32;

// The ends of the pieces of the whole text: ASCII a block at a time, the
// blocks beyond it through the character loop.
template <class Rule>
void block_pieces(const Text& text, const Rule& rule, EndWriter& ends) {
  if (text.n < kShortText) {
    rule.scan_until(text, 0, text.n, ends);
    return;
  }
  std::size_t start = 0;
  while (start < text.n) {
    std::size_t scan_until = 0;
    start = ascii_blocks(text, rule, start, ends, scan_until);
    if (start < text.n) start = rule.scan_until(text, start, scan_until, ends);
  }
}

}  // namespace regex
