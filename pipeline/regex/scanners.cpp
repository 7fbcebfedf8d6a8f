#include "pipeline/regex/scanners.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/regex/ascii_block.h"
#include "pipeline/regex/char_class.h"
#include "vocab-ir/bytes.h"
#include "walker/code_point.h"

namespace regex {
namespace {

constexpr std::string_view kGpt2 =
    "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";
constexpr std::string_view kCl100kHead = "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|";
constexpr std::string_view kCl100kTail = "| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";
// The o200k family's: words of cased letters, then its digit rule, then a
// tail. o200k's takes contractions and slashes after punctuation, Tekken's
// slashes alone; Kimi's takes runs of Han first and leaves Han out of the
// words, with contractions, and the cl100k family's tail.
struct CasedForm {
  std::string_view head;
  std::string_view tail;
  bool contractions;
  bool slashes;
  bool han;
};
constexpr std::string_view kSlashTail = "| ?[^\\s\\p{L}\\p{N}]+[\\r\\n/]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";
constexpr CasedForm kCasedForms[] = {
    {"[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+|"
     "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*|",
     kSlashTail, false, true, false},
    {"[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+"
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)?|"
     "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*"
     "(?i:'s|'t|'re|'ve|'m|'ll|'d)?|",
     kSlashTail, true, true, false},
    {"[\\p{Han}]+|[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]*"
     "[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|"
     "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]+"
     "[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|",
     kCl100kTail, true, false, true},
};
constexpr std::string_view kKanaHan = "[\u4E00-\u9FA5\u3040-\u309F\u30A0-\u30FF]+";
constexpr std::string_view kDeepseekWords[] = {
    "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\r\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
    "?[\\p{P}\\p{S}]+[\r\n]*|\\s*[\r\n]+|\\s+(?!\\S)|\\s+",
    "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\\r\\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
    "?[\\p{P}\\p{S}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
};

// Digit rules of the cl100k family and their bound.
std::optional<std::uint32_t> number_cap(std::string_view rule) {
  if (rule == "\\p{N}{1,3}") return 3;
  if (rule == "\\p{N}{1,2}") return 2;
  if (rule == "\\p{N}") return 1;
  if (rule == "\\p{N}+") return 0;
  return std::nullopt;
}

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

constexpr CharClass kLetters{1u << 0, kLetter, false};                             // \p{L}
constexpr CharClass kNumbers{1u << 1, kNumber, false};                             // \p{N}
constexpr CharClass kOthers{1u << 2, kWhiteSpace | kLetter | kNumber, true};       // [^\s\p{L}\p{N}]
constexpr CharClass kLettersMarks{1u << 3, kLetter | kMark, false};                // [\p{L}\p{M}]
constexpr CharClass kPunctuationSymbols{1u << 4, kPunctuation | kSymbol, false};   // [\p{P}\p{S}]
constexpr CharClass kSpaces{1u << 5, kWhiteSpace, false};                          // \s
constexpr CharClass kCapitals{1u << 6, kLu | kLt | kLm | kLo | kMark, false};      // [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]
constexpr CharClass kSmalls{1u << 7, kLl | kLm | kLo | kMark, false};              // [\p{Ll}\p{Lm}\p{Lo}\p{M}]
// DeepSeek's classes in a stretch between kana and han (see deepseek_matches).
constexpr CharClass kLettersMarksOutsideKanaHan{kLettersMarks.bit, kLettersMarks.flags, false, Outside::KanaHan};
constexpr CharClass kPunctuationSymbolsOutsideKanaHan{kPunctuationSymbols.bit, kPunctuationSymbols.flags, false,
                                                      Outside::KanaHan};
// Kimi's word classes, Han taken out.
constexpr CharClass kCapitalsOutsideHan{kCapitals.bit, kCapitals.flags, false, Outside::Han};
constexpr CharClass kSmallsOutsideHan{kSmalls.bit, kSmalls.flags, false, Outside::Han};

// For each byte, the classes it belongs to as an ASCII character; bytes from
// 0x80 belong to none, so one table test both finds ASCII and checks it.
constexpr std::array<std::uint8_t, 256> kAsciiClasses = [] {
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
constexpr std::array<std::uint8_t, 0x800> kTwoByteClasses = [] {
  std::array<std::uint8_t, 0x800> classes{};
  for (const CharClass& c : {kLetters, kNumbers, kOthers, kLettersMarks, kPunctuationSymbols, kSpaces, kCapitals, kSmalls}) {
    for (char32_t cp = 0x80; cp < 0x800; ++cp) {
      if (c.contains(char_flags(cp))) classes[cp] |= c.bit;
    }
  }
  return classes;
}();

bool is_kana_or_han(const Char& c) { return is_kana_or_han(c.cp); }

bool is_letter(const Char& c) { return kLetters.contains(c.flags); }
bool is_number(const Char& c) { return kNumbers.contains(c.flags); }
bool is_other(const Char& c) { return kOthers.contains(c.flags); }
bool is_space(const Char& c) { return kSpaces.contains(c.flags); }
bool is_letter_or_mark(const Char& c) { return kLettersMarks.contains(c.flags); }
bool is_punctuation_or_symbol(const Char& c) { return kPunctuationSymbols.contains(c.flags); }
bool is_line_break(const Char& c) { return c.cp == '\r' || c.cp == '\n'; }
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
std::size_t contraction(const Text& text, std::size_t i, bool folded) {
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

// The ASCII characters of [^\r\n\p{L}\p{N}], which may stand before a
// letter run; `with_apostrophe` false leaves it out, for a pattern where it
// may begin a contraction instead.
constexpr std::array<bool, 256> ascii_leads(bool with_apostrophe) {
  std::array<bool, 256> leads{};
  for (unsigned b = 0; b < 128; ++b) {
    const std::uint32_t flags = kAsciiFlags[b];
    leads[b] = b != '\r' && b != '\n' && (with_apostrophe || b != '\'') && !kLetters.contains(flags) &&
               !kNumbers.contains(flags);
  }
  return leads;
}
constexpr std::array<bool, 256> kCl100kLeads = ascii_leads(false);
constexpr std::array<bool, 256> kCasedLeads = ascii_leads(true);

// The scan loop takes the commonest matches without cl100k_match's class
// tests: ASCII letters alone or after one ASCII character that may lead
// them, and runs of ASCII other than letters, digits, spaces and the
// apostrophe, alone or after one space, when no character beyond ASCII
// that could be a letter follows the first. It runs from `i`, where a match
// begins, and returns where the first match at or past `stop` begins (or
// text.n).
template <class OnMatch>
std::size_t cl100k_matches_until(const Text& text, std::uint32_t cap, std::size_t i, std::size_t stop,
                                 OnMatch& on_match) {
  while (i < stop) {
    const unsigned char b = text.p[i];
    const std::size_t first = i + kCl100kLeads[b];
    const unsigned char next = i + 1 < text.n ? text.p[i + 1] : 0;
    std::size_t end;
    if (first < text.n && is_ascii_letter(text.p[first])) {
      end = text.letters(first + 1, kLetters);
    } else if (b == ' ' && i + 1 < text.n && (kAsciiClasses[next] & kOthers.bit) != 0) {
      end = text.line_breaks(text.run(i + 2, kOthers));
    } else if ((kAsciiClasses[b] & kOthers.bit) != 0 && b != '\'' && next < 0x80) {
      end = text.line_breaks(text.run(i + 1, kOthers));
    } else {
      end = cl100k_match(text, i, cap);
    }
    on_match(i, end);
    i = end;
  }
  return i;
}

template <class OnMatch>
void cl100k_matches(const Text& text, std::uint32_t cap, OnMatch& on_match) {
  cl100k_matches_until(text, cap, 0, text.n, on_match);
}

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

// The scan loop takes the commonest matches without cased_match's class
// tests: words from an ASCII letter, alone or after one ASCII character
// that may lead them, and runs of ASCII other than letters, digits and
// spaces, alone or after one space, when no character beyond ASCII, which
// could begin a word, follows the first. Once the text's stop flag reads
// true, returns early with part of the matches.
template <class OnMatch>
void cased_matches(const Text& text, const Scanner& scanner, OnMatch& on_match) {
  interrupt::StopCheck stop(text.stop);
  std::size_t i = 0;
  while (i < text.n) {
    if (stop.due(i)) return;
    const unsigned char b = text.p[i];
    const std::size_t first = i + kCasedLeads[b];
    const unsigned char next = i + 1 < text.n ? text.p[i + 1] : 0;
    std::size_t end;
    if (first < text.n && is_ascii_letter(text.p[first])) {
      end = with_contraction(text, cased_word(text, first, scanner).end, scanner.contractions);
    } else if (b == ' ' && i + 1 < text.n && (kAsciiClasses[next] & kOthers.bit) != 0) {
      end = text.line_breaks(text.run(i + 2, kOthers), scanner.slashes);
    } else if ((kAsciiClasses[b] & kOthers.bit) != 0 && next < 0x80) {
      end = text.line_breaks(text.run(i + 1, kOthers), scanner.slashes);
    } else {
      end = cased_match(text, i, scanner);
    }
    on_match(i, end);
    i = end;
  }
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

// Calls on_match(begin, end) for every match of a single-pattern scanner.
template <class OnMatch>
void scan_matches(const Scanner& scanner, std::string_view bytes, OnMatch&& on_match) {
  const Text text(bytes);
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
      return cased_matches(text, scanner, on_match);
    case ScannerKind::DeepseekSequence:
    case ScannerKind::None:
      return;
  }
}

// Piece ends gathered in a small array and appended to the vector in
// blocks, which keeps the scan loop free of the vector's growth checks.
// The last block is flushed by an explicit call, not by the destructor: the
// append may throw std::bad_alloc, which a destructor must not.
class EndWriter {
 public:
  explicit EndWriter(std::vector<std::uint32_t>& out) : out_(out) {}
  EndWriter(const EndWriter&) = delete;
  EndWriter& operator=(const EndWriter&) = delete;

  void push(std::uint32_t end) {
    block_[count_++] = end;
    if (count_ == kBlock) flush();
  }
  // An end at base + j for each bit j of `bits`.
  void push_bits(std::size_t base, std::uint64_t bits) {
    if (count_ + 64 > kBlock) flush();
    for (; bits != 0; bits &= bits - 1) {
      block_[count_++] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  void flush() {
    out_.insert(out_.end(), block_, block_ + count_);
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256;
  std::vector<std::uint32_t>& out_;
  std::uint32_t block_[kBlock];
  std::size_t count_ = 0;
};

// The scanners over ASCII text, a block of 64 bytes a step.
//
// On ASCII text, whether a piece of GPT-2's pattern, the cl100k family's or
// DeepSeek's sequence ends before a character depends, but for a few
// exceptions, only on the classes of the characters around it, so the ends
// in a block follow from its class masks (ascii_block.h) by shifts and
// logic operations, with no branch per piece (Gpt2Blocks, Cl100kBlocks and
// DeepseekBlocks say how). The exceptions are rare characters in a rare
// place (an apostrophe that begins a piece, a line break before more
// whitespace, a run of digits), found in the masks and settled one by one.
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
  std::uint64_t absorbed = 0;   // the line breaks that punctuation runs took
  unsigned digits = 0;          // digits of the run that goes on into the next block, modulo the cap on a match's
};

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
    const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
    return gpt2_matches_until(text, start, stop, push_end);
  }
};

// Whether no line break follows `i` in its run of whitespace.
bool no_break_ahead(const Text& text, std::size_t i) {
  while (i < text.n) {
    const Char c = text.at(i);
    if (is_line_break(c)) return false;
    if (!is_space(c)) return true;
    i += c.length;
  }
  return true;
}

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

// The ends the cl100k family's pattern and DeepSeek's make alike, in the
// block at `b`. `runs` is the block's mask of the class ` ?X+[\r\n]*`
// repeats (other characters; punctuation and symbols), `runs_before` that
// of the block before; `solid_after` marks the characters followed by one
// that the look-ahead of `\s+(?!\S)` takes for \S. Runs of that class begin
// a piece (at a space before them, which they take) and take the line
// breaks after them; whitespace is cut as `\s*[\r\n]+|\s+(?!\S)|\s+` cuts
// it: a run begins a piece, and so do its last character where a solid one
// follows and the character after its last line break where more
// whitespace follows (found by scanning on from each such line break).
[[gnu::always_inline]] inline std::uint64_t run_and_space_ends(const Text& text, std::size_t b, const BlockMasks& m, const BlockCarry& before,
                                 std::uint64_t runs, std::uint64_t runs_before, std::uint64_t solid_after,
                                 BlockCarry& after) {
  const BlockMasks& p = before.masks;
  const std::uint64_t tabs = m.spaces & ~m.line_breaks;  // whitespace but line breaks
  const std::uint64_t shifted_runs = shifted_in(runs, runs_before);
  // A run of line breaks right after such a run belongs to it: adding its
  // first bit carries through the run and clears it.
  const std::uint64_t seeds = m.line_breaks & (shifted_runs | (before.absorbed >> 63));
  const std::uint64_t absorbed = m.line_breaks & ~(m.line_breaks + seeds);
  std::uint64_t found = (runs & ~shifted_runs & ~shifted_in(m.blanks, p.blanks)) |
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
        run_and_space_ends(text, b, m, before, punctuation, punctuation_before, solid_after, after) |
        (m.letters & ~shifted_in(m.letters, p.letters) & ~leads) | (m.controls & (~controls_before | letters_after)) |
        (m.digits & ~shifted_in(m.digits, p.digits)) | digit_chunk_ends(m.digits, 3, before, after) |
        before.moved_in;
    return found;
  }

  // The character loop, with the gaps between its matches written as pieces.
  std::size_t scan_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends) const {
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
    std::uint64_t found = run_and_space_ends(text, b, m, before, m.others, p.others, solid_after, after) |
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
    const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
    return cl100k_matches_until(text, cap, start, stop, push_end);
  }
};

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

// The ends of the pieces of the whole text: ASCII a block at a time, the
// blocks beyond it through the character loop.
template <class Rule>
void block_pieces(const Text& text, const Rule& rule, EndWriter& ends) {
  std::size_t start = 0;
  while (start < text.n) {
    std::size_t scan_until = 0;
    start = ascii_blocks(text, rule, start, ends, scan_until);
    if (start < text.n) start = rule.scan_until(text, start, scan_until, ends);
  }
}

// Writes the end of every piece an Isolated split by the scanner's pattern
// (or sequence of patterns) makes of `bytes` (the first of them only, once
// `stop`, if given, reads true).
void write_pieces(const Scanner& scanner, std::string_view bytes, EndWriter& ends, const std::atomic<bool>* stop) {
  const auto push_end = [&](std::size_t, std::size_t end) { ends.push(static_cast<std::uint32_t>(end)); };
  // GPT-2's pattern, the cl100k family's and the o200k family's match every
  // character, so their pieces are their matches, with no gap to look for.
  const Text text(bytes, stop);
  if (scanner.kind == ScannerKind::Gpt2) return block_pieces(text, Gpt2Blocks{}, ends);
  if (scanner.kind == ScannerKind::Cl100k) return block_pieces(text, Cl100kBlocks{scanner.cap}, ends);
  if (scanner.kind == ScannerKind::CasedWords) return cased_matches(text, scanner, push_end);
  if (scanner.kind == ScannerKind::DeepseekSequence) return block_pieces(text, DeepseekBlocks{}, ends);
  for_each_piece(bytes.size(), [&](auto& on_match) { scan_matches(scanner, bytes, on_match); }, push_end);
}

}  // namespace

Scanner recognize_scanner(std::string_view pattern) {
  if (pattern == kGpt2) return {ScannerKind::Gpt2, 0};
  if (pattern == kKanaHan) return {ScannerKind::KanaHanRuns, 0};
  for (const std::string_view words : kDeepseekWords) {
    if (pattern == words) return {ScannerKind::DeepseekWords, 0};
  }
  if (const auto cap = number_cap(pattern)) return {ScannerKind::NumberRuns, *cap};
  if (pattern.starts_with(kCl100kHead) && pattern.ends_with(kCl100kTail) &&
      pattern.size() > kCl100kHead.size() + kCl100kTail.size()) {
    const std::string_view rule =
        pattern.substr(kCl100kHead.size(), pattern.size() - kCl100kHead.size() - kCl100kTail.size());
    if (const auto cap = number_cap(rule)) return {ScannerKind::Cl100k, *cap};
  }
  for (const CasedForm& form : kCasedForms) {
    if (!pattern.starts_with(form.head) || !pattern.ends_with(form.tail) ||
        pattern.size() <= form.head.size() + form.tail.size()) {
      continue;
    }
    const std::string_view rule =
        pattern.substr(form.head.size(), pattern.size() - form.head.size() - form.tail.size());
    if (const auto cap = number_cap(rule)) {
      return {ScannerKind::CasedWords, *cap, form.contractions, form.slashes, form.han};
    }
  }
  return {};
}

Scanner recognize_isolated_sequence(std::span<const std::string_view> patterns) {
  if (patterns.size() != 3 || patterns[0] != "\\p{N}{1,3}" || patterns[1] != kKanaHan) return {};
  for (const std::string_view words : kDeepseekWords) {
    if (patterns[2] == words) return {ScannerKind::DeepseekSequence, 0};
  }
  return {};
}

void scan(const Scanner& scanner, std::string_view bytes, void* context, ScanSink sink) {
  scan_matches(scanner, bytes, [&](std::size_t begin, std::size_t end) { sink(context, begin, end); });
}

void isolated_pieces(const Scanner& scanner, std::string_view text, std::vector<std::uint32_t>& out,
                     const std::atomic<bool>* stop) {
  EndWriter ends(out);
  write_pieces(scanner, text, ends, stop);
  ends.flush();
}

}  // namespace regex
