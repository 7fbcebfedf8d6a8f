// How the scanners read text: each character's classes, from the table
// PCRE2's data was written into (char_class.h), ASCII undecoded from small
// tables made at compile time from that same data, characters of two bytes
// from a table of their own, and the runs of one class the patterns repeat,
// ASCII letters eight bytes a step. Shared by the character loops
// (match_loops.h, cased_scanner.h) and the block scanners (block_driver.h).
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pipeline/regex/char_class.h"
#include "vocab-ir/bytes.h"
#include "walker/code_point.h"

namespace regex {

struct Char {
  char32_t cp;
  std::uint32_t length;
  std::uint32_t flags;
};

constexpr bool is_kana_or_han(char32_t cp) { return (cp >= 0x4E00 && cp <= 0x9FA5) || (cp >= 0x3040 && cp <= 0x30FF); }

// Characters a class leaves out whatever their flags: DeepSeek's kana and
// han ranges, or Kimi's Han script. Neither has a character below U+0800,
// so the ASCII and two-byte tables need not know them.
enum class Outside : unsigned char { None, KanaHan, Han };
static_assert(detail::kHanRanges[0][0] >= 0x800);

// A class of characters the patterns repeat: those with a flag of `flags`
// or, `complement`, those with none; less those `outside` says. `bit` marks
// its members in kAsciiClasses and kTwoByteClasses.
struct CharClass {
  std::uint8_t bit;
  std::uint32_t flags;
  bool complement;
  Outside outside = Outside::None;

  constexpr bool contains(std::uint32_t char_flags) const { return ((char_flags & flags) != 0) != complement; }
  constexpr bool holds(const Char& c) const {
    if (!contains(c.flags)) return false;
    if (outside == Outside::KanaHan) return !is_kana_or_han(c.cp);
    return outside != Outside::Han || !is_han(c.cp);
  }
};

inline constexpr CharClass kLetters{1u << 0, kLetter, false};                             // \p{L}
inline constexpr CharClass kNumbers{1u << 1, kNumber, false};                             // \p{N}
inline constexpr CharClass kOthers{1u << 2, kWhiteSpace | kLetter | kNumber, true};       // [^\s\p{L}\p{N}]
inline constexpr CharClass kLettersMarks{1u << 3, kLetter | kMark, false};                // [\p{L}\p{M}]
inline constexpr CharClass kPunctuationSymbols{1u << 4, kPunctuation | kSymbol, false};   // [\p{P}\p{S}]
inline constexpr CharClass kSpaces{1u << 5, kWhiteSpace, false};                          // \s
inline constexpr CharClass kCapitals{1u << 6, kLu | kLt | kLm | kLo | kMark, false};      // [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]
inline constexpr CharClass kSmalls{1u << 7, kLl | kLm | kLo | kMark, false};              // [\p{Ll}\p{Lm}\p{Lo}\p{M}]
// DeepSeek's classes in a stretch between kana and han (see deepseek_matches).
inline constexpr CharClass kLettersMarksOutsideKanaHan{kLettersMarks.bit, kLettersMarks.flags, false, Outside::KanaHan};
inline constexpr CharClass kPunctuationSymbolsOutsideKanaHan{kPunctuationSymbols.bit, kPunctuationSymbols.flags, false,
                                                      Outside::KanaHan};
// Kimi's word classes, Han taken out.
inline constexpr CharClass kCapitalsOutsideHan{kCapitals.bit, kCapitals.flags, false, Outside::Han};
inline constexpr CharClass kSmallsOutsideHan{kSmalls.bit, kSmalls.flags, false, Outside::Han};

// For each byte, the classes it belongs to as an ASCII character; bytes from
// 0x80 belong to none, so one table test both finds ASCII and checks it.
inline constexpr std::array<std::uint8_t, 256> kAsciiClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const CharClass& c : {kLetters, kNumbers, kOthers, kLettersMarks, kPunctuationSymbols, kSpaces, kCapitals, kSmalls}) {
    for (std::size_t b = 0; b < 128; ++b) {
      if (c.contains(kAsciiFlags[b])) classes[b] |= c.bit;
    }
  }
  return classes;
}();

// The same for the characters of two bytes, indexed by code point (those
// below 0x80 belong to none here): alphabets such as Latin's, Greek's,
// Cyrillic's, Hebrew's and Arabic's are tested with one load a character.
inline constexpr std::array<std::uint8_t, 0x800> kTwoByteClasses = [] {
  std::array<std::uint8_t, 0x800> classes{};
  for (const CharClass& c : {kLetters, kNumbers, kOthers, kLettersMarks, kPunctuationSymbols, kSpaces, kCapitals, kSmalls}) {
    for (char32_t cp = 0x80; cp < 0x800; ++cp) {
      if (c.contains(char_flags(cp))) classes[cp] |= c.bit;
    }
  }
  return classes;
}();

inline bool is_kana_or_han(const Char& c) { return is_kana_or_han(c.cp); }

inline bool is_letter(const Char& c) { return kLetters.contains(c.flags); }
inline bool is_number(const Char& c) { return kNumbers.contains(c.flags); }
inline bool is_other(const Char& c) { return kOthers.contains(c.flags); }
inline bool is_space(const Char& c) { return kSpaces.contains(c.flags); }
inline bool is_letter_or_mark(const Char& c) { return kLettersMarks.contains(c.flags); }
inline bool is_punctuation_or_symbol(const Char& c) { return kPunctuationSymbols.contains(c.flags); }
inline bool is_line_break(const Char& c) { return c.cp == '\r' || c.cp == '\n'; }
constexpr bool is_ascii_letter(unsigned char b) { return (kAsciiClasses[b] & kLetters.bit) != 0; }

// Runs of letters are most of the bytes of most text, and words are short,
// so their ASCII stretches are tested eight bytes a step: one word test and
// one count of trailing zeros find where a word ends, where a byte loop
// would take a branch per letter and mispredict the last one.
static_assert(std::endian::native == std::endian::little, "the letter runs read words little-endian");

// The high bit of each byte of `word` that is an ASCII letter. Setting the
// case bit folds the capitals onto the small letters; the high bits are
// cleared before the additions, so no byte carries into the next, and bytes
// from 0x80 are dropped at the end.
constexpr std::uint64_t ascii_letter_bytes(std::uint64_t word) {
  const std::uint64_t low = (word | vocab_ir::kEveryByte * 0x20) & ~vocab_ir::kHighBitOfEach;
  const std::uint64_t from_a = low + vocab_ir::kEveryByte * (0x80 - 'a');
  const std::uint64_t past_z = low + vocab_ir::kEveryByte * (0x7F - 'z');
  return from_a & ~past_z & ~word & vocab_ir::kHighBitOfEach;
}

// The high bit of each byte of `word` that is an ASCII digit, by the same
// arithmetic as the letters' (no byte carries into the next).
constexpr std::uint64_t ascii_digit_bytes(std::uint64_t word) {
  const std::uint64_t low = word & ~vocab_ir::kHighBitOfEach;
  const std::uint64_t from_zero = low + vocab_ir::kEveryByte * (0x80 - '0');
  const std::uint64_t past_nine = low + vocab_ir::kEveryByte * (0x7F - '9');
  return from_zero & ~past_nine & ~word & vocab_ir::kHighBitOfEach;
}
static_assert([] {
  for (unsigned b = 0; b < 256; ++b) {
    if ((ascii_digit_bytes(b) != 0) != (b >= '0' && b <= '9')) return false;
  }
  return true;
}());

// The word test agrees with the class table on every byte (in one lane;
// the lanes do not interact), and the letter runs may stand for [\p{L}\p{M}]
// too: its ASCII members are the letters.
static_assert([] {
  for (unsigned b = 0; b < 256; ++b) {
    if ((ascii_letter_bytes(b) != 0) != is_ascii_letter(static_cast<unsigned char>(b))) return false;
    if (((kAsciiClasses[b] & kLettersMarks.bit) != 0) != is_ascii_letter(static_cast<unsigned char>(b))) {
      return false;
    }
  }
  return true;
}());

// The text and the class tests of one scan.
struct Text {
  const unsigned char* p;
  std::size_t n;
  // The call's stop flag, which the loops over a whole text read through a
  // check of their own (kept in a register); null: nothing stops them.
  const std::atomic<bool>* stop = nullptr;

  explicit Text(std::string_view bytes, const std::atomic<bool>* stop_flag = nullptr)
      : p(reinterpret_cast<const unsigned char*>(bytes.data())), n(bytes.size()), stop(stop_flag) {}

  // ASCII, most of most texts, is read from the small table undecoded.
  Char at(std::size_t i) const {
    if (p[i] < 0x80) return {p[i], 1, kAsciiFlags[p[i]]};
    const walker::CodePoint cp = walker::decode_code_point(reinterpret_cast<const char*>(p + i));
    return {cp.value, static_cast<std::uint32_t>(cp.length), char_flags(cp.value)};
  }

  // The end of the run of characters from `i` whose flags satisfy `in`.
  template <class In>
  std::size_t run(std::size_t i, In&& in) const {
    while (i < n) {
      const Char c = at(i);
      if (!in(c)) break;
      i += c.length;
    }
    return i;
  }

  // The end of the run of characters of `c` from `i`. ASCII stretches go
  // through a loop of their own, one byte and one table entry per
  // character; characters of two bytes are read from their own table,
  // longer ones decoded.
  std::size_t run(std::size_t i, const CharClass& c) const {
    for (;;) {
      while (i < n && (kAsciiClasses[p[i]] & c.bit) != 0) ++i;
      if (i == n || p[i] < 0x80) return i;
      const std::size_t length = member_length(i, c);
      if (length == 0) return i;
      i += length;
    }
  }

  // The length of the character at `i`, from 0x80, when it belongs to `c`;
  // else 0.
  std::size_t member_length(std::size_t i, const CharClass& c) const {
    if (p[i] < 0xE0) return (kTwoByteClasses[((p[i] & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu)] & c.bit) != 0 ? 2 : 0;
    const Char next = at(i);
    return c.holds(next) ? next.length : 0;
  }

  // The end of the ASCII letters from `i`. The last word of a text is read
  // as the text's last eight bytes, shifted so that its lanes past the end
  // are zero, which is no letter.
  [[gnu::always_inline]] std::size_t ascii_letters(std::size_t i) const {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t stops = ~ascii_letter_bytes(vocab_ir::load_u64(p + i)) & vocab_ir::kHighBitOfEach;
      if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
    if (i < n && n >= 8) {
      const std::uint64_t tail = vocab_ir::load_u64(p + n - 8) >> (8 * (i + 8 - n));
      const std::uint64_t stops = ~ascii_letter_bytes(tail) & vocab_ir::kHighBitOfEach;
      return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
    while (i < n && is_ascii_letter(p[i])) ++i;
    return i;
  }

  // The end of the run of `c`, \p{L} or [\p{L}\p{M}], from `i`: ASCII inline,
  // the rest of the run, from its first character beyond ASCII, out of line.
  [[gnu::always_inline]] std::size_t letters(std::size_t i, const CharClass& c) const {
    i = ascii_letters(i);
    return i < n && p[i] >= 0x80 ? wide_letters(i, c) : i;
  }

  // The same for a run that goes on beyond ASCII: where the scan loops leave
  // a letter run to the full branch order, its letters are mostly of other
  // scripts, and a word test would stop at once.
  [[gnu::noinline]] std::size_t wide_letters(std::size_t i, const CharClass& c) const {
    for (;;) {
      while (i < n && p[i] >= 0x80) {
        const std::size_t length = member_length(i, c);
        if (length == 0) return i;
        i += length;
      }
      if (i == n || !is_ascii_letter(p[i])) return i;
      i = ascii_letters(i);
    }
  }

  // The end of the run of at most `cap` (0: any number of) \p{N} from `i`.
  std::size_t numbers(std::size_t i, std::uint32_t cap) const {
    std::uint32_t count = 0;
    return run(i, [&](const Char& c) { return is_number(c) && (cap == 0 || count++ < cap); });
  }

  // The end of the \r and \n (and, `slashes`, /) from `i`.
  std::size_t line_breaks(std::size_t i, bool slashes = false) const {
    while (i < n && (p[i] == '\r' || p[i] == '\n' || (slashes && p[i] == '/'))) ++i;
    return i;
  }

  // The whitespace branches from `i` (a White_Space character): with
  // `kLineBreakRule`, `\s*[\r\n]+` first; then `\s+(?!\S)` and `\s+`,
  // where `ends_text(j)` tells whether the non-space at j ends the text as
  // the look-ahead sees it. ASCII spaces are read from the class table; no
  // line break is beyond it.
  template <bool kLineBreakRule, class EndsText>
  std::size_t whitespace(std::size_t i, EndsText&& ends_text) const {
    std::size_t last = i;                 // start of the run's last character
    std::size_t after_break = 0;          // just past the run's last \r or \n
    std::size_t j = i;
    for (;;) {
      for (; j < n && (kAsciiClasses[p[j]] & kSpaces.bit) != 0; ++j) {
        last = j;
        if (kLineBreakRule && (p[j] == '\r' || p[j] == '\n')) after_break = j + 1;
      }
      if (j == n || p[j] < 0x80) break;
      const Char c = at(j);
      if (!is_space(c)) break;
      last = j;
      j += c.length;
    }
    if (kLineBreakRule && after_break != 0) return after_break;
    if (j == n || last == i || ends_text(j)) return j;
    return last;
  }

  template <bool kLineBreakRule>
  std::size_t whitespace(std::size_t i) const {
    return whitespace<kLineBreakRule>(i, [](std::size_t) { return false; });
  }
};

// 's 't 're 've 'm 'll 'd at `i` (an apostrophe): the match's end, or 0.
// Folded, s also matches S and ſ, and each letter its capital.
inline std::size_t contraction(const Text& text, std::size_t i, bool folded) {
  if (i + 1 >= text.n) return 0;
  const auto letter = [&](std::size_t k) -> unsigned char {
    if (k >= text.n) return 0;
    const unsigned char c = text.p[k];
    return folded && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  const unsigned char first = letter(i + 1);
  if (first == 's' || first == 't' || first == 'm' || first == 'd') return i + 2;
  if (folded && first == 0xC5 && letter(i + 2) == 0xBF) return i + 3;  // ſ folds to s
  const unsigned char second = letter(i + 2);
  if ((first == 'r' && second == 'e') || (first == 'v' && second == 'e') || (first == 'l' && second == 'l')) {
    return i + 3;
  }
  return 0;
}

// The ASCII characters of [^\r\n\p{L}\p{N}], which may stand before a
// letter run; `with_apostrophe` false leaves it out, for a pattern where it
// may begin a contraction instead.
inline constexpr std::array<bool, 256> ascii_leads(bool with_apostrophe) {
  std::array<bool, 256> leads{};
  for (unsigned b = 0; b < 128; ++b) {
    const std::uint32_t flags = kAsciiFlags[b];
    leads[b] = b != '\r' && b != '\n' && (with_apostrophe || b != '\'') && !kLetters.contains(flags) &&
               !kNumbers.contains(flags);
  }
  return leads;
}

// Whether no line break follows `i` in its run of whitespace.
inline bool no_break_ahead(const Text& text, std::size_t i) {
  while (i < text.n) {
    const Char c = text.at(i);
    if (is_line_break(c)) return false;
    if (!is_space(c)) return true;
    i += c.length;
  }
  return true;
}

}  // namespace regex
