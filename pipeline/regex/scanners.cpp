#include "pipeline/regex/scanners.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "pipeline/regex/char_class.h"
#include "walker/code_point.h"

namespace regex {
namespace {

constexpr std::string_view kGpt2 =
    "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";
constexpr std::string_view kCl100kHead = "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|";
constexpr std::string_view kCl100kTail = "| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";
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

// A class of characters the patterns repeat: those with a flag of `flags`
// or, `complement`, those with none. `ascii_bit` marks its ASCII members in
// kAsciiClasses.
struct CharClass {
  std::uint8_t ascii_bit;
  std::uint32_t flags;
  bool complement;

  constexpr bool contains(std::uint32_t char_flags) const { return ((char_flags & flags) != 0) != complement; }
};

constexpr CharClass kLetters{1u << 0, kLetter, false};                             // \p{L}
constexpr CharClass kNumbers{1u << 1, kNumber, false};                             // \p{N}
constexpr CharClass kOthers{1u << 2, kWhiteSpace | kLetter | kNumber, true};       // [^\s\p{L}\p{N}]
constexpr CharClass kLettersMarks{1u << 3, kLetter | kMark, false};                // [\p{L}\p{M}]
constexpr CharClass kPunctuationSymbols{1u << 4, kPunctuation | kSymbol, false};   // [\p{P}\p{S}]
constexpr CharClass kSpaces{1u << 5, kWhiteSpace, false};                          // \s

// For each byte, the classes it belongs to as an ASCII character; bytes from
// 0x80 belong to none, so one table test both finds ASCII and checks it.
constexpr std::array<std::uint8_t, 256> kAsciiClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const CharClass& c : {kLetters, kNumbers, kOthers, kLettersMarks, kPunctuationSymbols, kSpaces}) {
    for (std::size_t b = 0; b < 128; ++b) {
      if (c.contains(kAsciiFlags[b])) classes[b] |= c.ascii_bit;
    }
  }
  return classes;
}();

bool is_letter(const Char& c) { return kLetters.contains(c.flags); }
bool is_number(const Char& c) { return kNumbers.contains(c.flags); }
bool is_other(const Char& c) { return kOthers.contains(c.flags); }
bool is_space(const Char& c) { return kSpaces.contains(c.flags); }
bool is_letter_or_mark(const Char& c) { return kLettersMarks.contains(c.flags); }
bool is_punctuation_or_symbol(const Char& c) { return kPunctuationSymbols.contains(c.flags); }

// The text and the class tests of one scan.
struct Text {
  std::string_view bytes;

  std::size_t size() const { return bytes.size(); }

  // ASCII, most of most texts, is read from the small table undecoded.
  Char at(std::size_t i) const {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return {lead, 1, kAsciiFlags[lead]};
    const walker::CodePoint cp = walker::decode_code_point(bytes.data() + i);
    return {cp.value, static_cast<std::uint32_t>(cp.length), char_flags(cp.value)};
  }

  // The end of the run of characters from `i` whose flags satisfy `in`.
  template <class In>
  std::size_t run(std::size_t i, In&& in) const {
    while (i < bytes.size()) {
      const Char c = at(i);
      if (!in(c)) break;
      i += c.length;
    }
    return i;
  }

  // The end of the run of characters of `c` from `i`. ASCII stretches go
  // through a loop of their own, one byte and one table entry per
  // character; other characters are decoded.
  std::size_t run(std::size_t i, const CharClass& c) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (;;) {
      while (i < n && (kAsciiClasses[p[i]] & c.ascii_bit) != 0) ++i;
      if (i == n || p[i] < 0x80) return i;
      const walker::CodePoint cp = walker::decode_code_point(bytes.data() + i);
      if (!c.contains(char_flags(cp.value))) return i;
      i += cp.length;
    }
  }

  std::size_t line_breaks(std::size_t i) const {
    while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i;
  }

  // The whitespace branches from `i` (a White_Space character): with
  // `line_break_rule`, `\s*[\r\n]+` first; then `\s+(?!\S)` and `\s+`.
  std::size_t whitespace(std::size_t i, bool line_break_rule) const {
    std::size_t last = i;                 // start of the run's last character
    std::size_t after_break = 0;          // just past the run's last \r or \n
    std::size_t j = i;
    while (j < bytes.size()) {
      const Char c = at(j);
      if (!is_space(c)) break;
      last = j;
      j += c.length;
      if (c.cp == '\r' || c.cp == '\n') after_break = j;
    }
    if (line_break_rule && after_break != 0) return after_break;
    if (j == bytes.size() || last == i) return j;
    return last;
  }
};

// 's 't 're 've 'm 'll 'd at `i` (an apostrophe): the match's end, or 0.
// Folded, s also matches S and ſ, and each letter its capital.
std::size_t contraction(const Text& text, std::size_t i, bool folded) {
  const std::string_view b = text.bytes;
  if (i + 1 >= b.size()) return 0;
  const auto letter = [&](std::size_t k) -> char {
    if (k >= b.size()) return 0;
    const char c = b[k];
    return folded && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const char first = letter(i + 1);
  if (first == 's' || first == 't' || first == 'm' || first == 'd') return i + 2;
  if (folded && b.substr(i + 1, 2) == "\xC5\xBF") return i + 3;  // ſ folds to s
  const char second = letter(i + 2);
  if ((first == 'r' && second == 'e') || (first == 'v' && second == 'e') || (first == 'l' && second == 'l')) {
    return i + 3;
  }
  return 0;
}

inline std::size_t gpt2_at(const Text& text, std::size_t i) {
  const Char c0 = text.at(i);
  if (c0.cp == '\'') {
    if (const std::size_t end = contraction(text, i, false)) return end;
  }
  std::size_t start = i;
  Char first = c0;
  if (c0.cp == ' ' && i + 1 < text.size()) {
    const Char c1 = text.at(i + 1);
    if (!is_space(c1)) {
      start = i + 1;
      first = c1;
    }
  }
  if (is_letter(first)) return text.run(start, kLetters);
  if (is_number(first)) return text.run(start, kNumbers);
  if (is_other(first)) return text.run(start, kOthers);
  return text.whitespace(i, false);
}

inline std::size_t cl100k_at(const Text& text, std::size_t i, std::uint32_t cap) {
  const Char c0 = text.at(i);
  if (c0.cp == '\'') {
    if (const std::size_t end = contraction(text, i, true)) return end;
  }
  if (is_letter(c0)) return text.run(i, kLetters);
  const std::size_t next = i + c0.length;
  if (c0.cp != '\r' && c0.cp != '\n' && !is_number(c0) && next < text.size() && is_letter(text.at(next))) {
    return text.run(next, kLetters);
  }
  if (is_number(c0)) {
    std::uint32_t count = 0;
    return text.run(i, [&](const Char& c) { return is_number(c) && (cap == 0 || count++ < cap); });
  }
  if (c0.cp == ' ' && next < text.size() && is_other(text.at(next))) {
    return text.line_breaks(text.run(next, kOthers));
  }
  if (is_other(c0)) return text.line_breaks(text.run(i, kOthers));
  return text.whitespace(i, true);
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
bool is_ascii_punctuation(const Char& c) { return c.cp < 0x80 && is_punctuation_or_symbol(c); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 0 where no branch matches: DeepSeek's pattern leaves digits and a few
// other characters to the gaps between matches.
inline std::size_t deepseek_words_at(const Text& text, std::size_t i) {
  const std::string_view b = text.bytes;
  const Char c0 = text.at(i);
  const std::size_t next = i + c0.length;
  if (is_ascii_punctuation(c0) && next < b.size() && is_ascii_letter(b[next])) {
    std::size_t j = next;
    while (j < b.size() && is_ascii_letter(b[j])) ++j;
    return j;
  }
  const bool may_lead = c0.cp != '\r' && c0.cp != '\n' && !is_letter(c0) && !is_punctuation_or_symbol(c0);
  if (may_lead && next < b.size() && is_letter_or_mark(text.at(next))) return text.run(next, kLettersMarks);
  if (is_letter_or_mark(c0)) return text.run(i, kLettersMarks);
  if (c0.cp == ' ' && next < b.size() && is_punctuation_or_symbol(text.at(next))) {
    return text.line_breaks(text.run(next, kPunctuationSymbols));
  }
  if (is_punctuation_or_symbol(c0)) return text.line_breaks(text.run(i, kPunctuationSymbols));
  if (is_space(c0)) return text.whitespace(i, true);
  return 0;
}

bool is_kana_or_han(const Char& c) {
  return (c.cp >= 0x4E00 && c.cp <= 0x9FA5) || (c.cp >= 0x3040 && c.cp <= 0x30FF);
}

// The end of the match at `i`, or 0 where none starts there; `kKind` is
// fixed per scan so that each scan loop holds one pattern's code.
template <ScannerKind kKind>
std::size_t match_at(const Scanner& scanner, const Text& text, std::size_t i) {
  if constexpr (kKind == ScannerKind::Gpt2) {
    return gpt2_at(text, i);
  } else if constexpr (kKind == ScannerKind::Cl100k) {
    return cl100k_at(text, i, scanner.cap);
  } else if constexpr (kKind == ScannerKind::NumberRuns) {
    std::uint32_t count = 0;
    const std::size_t end =
        text.run(i, [&](const Char& c) { return is_number(c) && (scanner.cap == 0 || count++ < scanner.cap); });
    return end == i ? 0 : end;
  } else if constexpr (kKind == ScannerKind::KanaHanRuns) {
    const std::size_t end = text.run(i, is_kana_or_han);
    return end == i ? 0 : end;
  } else {
    static_assert(kKind == ScannerKind::DeepseekWords);
    return deepseek_words_at(text, i);
  }
}

template <ScannerKind kKind, class OnMatch>
void scan_kind(const Scanner& scanner, std::string_view bytes, OnMatch& on_match) {
  const Text text{bytes};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = match_at<kKind>(scanner, text, i);
    if (end == 0) {
      i += walker::utf8_sequence_length(static_cast<unsigned char>(bytes[i]));
      continue;
    }
    on_match(i, end);
    i = end;
  }
}

// Calls on_match(begin, end) for every match of a single-pattern scanner.
template <class OnMatch>
void scan_matches(const Scanner& scanner, std::string_view bytes, OnMatch&& on_match) {
  switch (scanner.kind) {
    case ScannerKind::Gpt2:
      return scan_kind<ScannerKind::Gpt2>(scanner, bytes, on_match);
    case ScannerKind::Cl100k:
      return scan_kind<ScannerKind::Cl100k>(scanner, bytes, on_match);
    case ScannerKind::NumberRuns:
      return scan_kind<ScannerKind::NumberRuns>(scanner, bytes, on_match);
    case ScannerKind::KanaHanRuns:
      return scan_kind<ScannerKind::KanaHanRuns>(scanner, bytes, on_match);
    case ScannerKind::DeepseekWords:
      return scan_kind<ScannerKind::DeepseekWords>(scanner, bytes, on_match);
    case ScannerKind::DeepseekSequence:
    case ScannerKind::None:
      return;
  }
}

// Piece ends gathered in a small array and appended to the vector in
// blocks, which keeps the scan loop free of the vector's growth checks.
class EndWriter {
 public:
  explicit EndWriter(std::vector<std::uint32_t>& out) : out_(out) {}
  EndWriter(const EndWriter&) = delete;
  EndWriter& operator=(const EndWriter&) = delete;
  ~EndWriter() { flush(); }

  void push(std::uint32_t end) {
    block_[count_++] = end;
    if (count_ == kBlock) flush();
  }

 private:
  static constexpr std::size_t kBlock = 256;
  void flush() {
    out_.insert(out_.end(), block_, block_ + count_);
    count_ = 0;
  }
  std::vector<std::uint32_t>& out_;
  std::uint32_t block_[kBlock];
  std::size_t count_ = 0;
};

// Writes the end of every piece an Isolated split by a single-pattern
// scanner makes of `bytes`: each match and each gap between, offset by `base`.
void single_pieces(const Scanner& scanner, std::string_view bytes, std::uint32_t base, EndWriter& ends) {
  std::size_t previous = 0;
  scan_matches(scanner, bytes, [&](std::size_t begin, std::size_t end) {
    if (begin != previous) ends.push(base + static_cast<std::uint32_t>(begin));
    ends.push(base + static_cast<std::uint32_t>(end));
    previous = end;
  });
  if (previous != bytes.size()) ends.push(base + static_cast<std::uint32_t>(bytes.size()));
}

bool is_deepseek_stop(const Char& c) { return is_number(c) || is_kana_or_han(c); }

// The end of the stretch from `i` without numbers, kana or han; ASCII is
// read from the class table (its only stops are digits).
std::size_t stretch_end(const Text& text, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.bytes.data());
  const std::size_t n = text.size();
  for (;;) {
    while (i < n && p[i] < 0x80 && (kAsciiClasses[p[i]] & kNumbers.ascii_bit) == 0) ++i;
    if (i == n || p[i] < 0x80) return i;
    const Char c = text.at(i);
    if (is_deepseek_stop(c)) return i;
    i += c.length;
  }
}

// DeepSeek's three Isolated splits in one pass: runs of up to three numbers,
// then runs of kana and han in what is left, then the word pattern in what
// is left of that. The word pattern sees each stretch between the first two
// kinds of piece as a text of its own, as the sequence gives it.
void deepseek_sequence_pieces(std::string_view bytes, EndWriter& ends) {
  constexpr Scanner kWords{ScannerKind::DeepseekWords, 0};
  const Text text{bytes};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Char c = text.at(i);
    std::size_t end;
    if (is_number(c)) {
      std::uint32_t count = 0;
      end = text.run(i, [&](const Char& c) { return is_number(c) && count++ < 3; });
    } else if (is_kana_or_han(c)) {
      end = text.run(i, [](const Char& c) { return is_kana_or_han(c) && !is_number(c); });
    } else {
      end = stretch_end(text, i);
      single_pieces(kWords, bytes.substr(i, end - i), static_cast<std::uint32_t>(i), ends);
      i = end;
      continue;
    }
    ends.push(static_cast<std::uint32_t>(end));
    i = end;
  }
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

void isolated_pieces(const Scanner& scanner, std::string_view text, std::vector<std::uint32_t>& out) {
  EndWriter ends(out);
  if (scanner.kind == ScannerKind::DeepseekSequence) {
    deepseek_sequence_pieces(text, ends);
  } else {
    single_pieces(scanner, text, 0, ends);
  }
}

}  // namespace regex
