#include "pipeline/regex/scanners.h"

#include <optional>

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

// The text and the class tests of one scan.
struct Text {
  std::string_view bytes;

  std::size_t size() const { return bytes.size(); }

  Char at(std::size_t i) const {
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
      if (!(c.flags & kWhiteSpace)) break;
      last = j;
      j += c.length;
      if (c.cp == '\r' || c.cp == '\n') after_break = j;
    }
    if (line_break_rule && after_break != 0) return after_break;
    if (j == bytes.size() || last == i) return j;
    return last;
  }
};

bool is_letter(const Char& c) { return (c.flags & kLetter) != 0; }
bool is_number(const Char& c) { return (c.flags & kNumber) != 0; }
bool is_other(const Char& c) { return (c.flags & (kWhiteSpace | kLetter | kNumber)) == 0; }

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

std::size_t gpt2_at(const Text& text, std::size_t i) {
  const Char c0 = text.at(i);
  if (c0.cp == '\'') {
    if (const std::size_t end = contraction(text, i, false)) return end;
  }
  std::size_t start = i;
  Char first = c0;
  if (c0.cp == ' ' && i + 1 < text.size()) {
    const Char c1 = text.at(i + 1);
    if (!(c1.flags & kWhiteSpace)) {
      start = i + 1;
      first = c1;
    }
  }
  if (is_letter(first)) return text.run(start, is_letter);
  if (is_number(first)) return text.run(start, is_number);
  if (is_other(first)) return text.run(start, is_other);
  return text.whitespace(i, false);
}

std::size_t cl100k_at(const Text& text, std::size_t i, std::uint32_t cap) {
  const Char c0 = text.at(i);
  if (c0.cp == '\'') {
    if (const std::size_t end = contraction(text, i, true)) return end;
  }
  if (is_letter(c0)) return text.run(i, is_letter);
  const std::size_t next = i + c0.length;
  if (c0.cp != '\r' && c0.cp != '\n' && !is_number(c0) && next < text.size() && is_letter(text.at(next))) {
    return text.run(next, is_letter);
  }
  if (is_number(c0)) {
    std::uint32_t count = 0;
    return text.run(i, [&](const Char& c) { return is_number(c) && (cap == 0 || count++ < cap); });
  }
  if (c0.cp == ' ' && next < text.size() && is_other(text.at(next))) {
    return text.line_breaks(text.run(next, is_other));
  }
  if (is_other(c0)) return text.line_breaks(text.run(i, is_other));
  return text.whitespace(i, true);
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_letter_or_mark(const Char& c) { return (c.flags & (kLetter | kMark)) != 0; }
bool is_punctuation_or_symbol(const Char& c) { return (c.flags & (kPunctuation | kSymbol)) != 0; }

// 0 where no branch matches: DeepSeek's pattern leaves digits and a few
// other characters to the gaps between matches.
std::size_t deepseek_words_at(const Text& text, std::size_t i) {
  const std::string_view b = text.bytes;
  const Char c0 = text.at(i);
  const std::size_t next = i + c0.length;
  if (is_ascii_punctuation(c0.cp) && next < b.size() && is_ascii_letter(b[next])) {
    std::size_t j = next;
    while (j < b.size() && is_ascii_letter(b[j])) ++j;
    return j;
  }
  const bool may_lead = c0.cp != '\r' && c0.cp != '\n' && !is_letter(c0) && !is_punctuation_or_symbol(c0);
  if (may_lead && next < b.size() && is_letter_or_mark(text.at(next))) return text.run(next, is_letter_or_mark);
  if (is_letter_or_mark(c0)) return text.run(i, is_letter_or_mark);
  if (c0.cp == ' ' && next < b.size() && is_punctuation_or_symbol(text.at(next))) {
    return text.line_breaks(text.run(next, is_punctuation_or_symbol));
  }
  if (is_punctuation_or_symbol(c0)) return text.line_breaks(text.run(i, is_punctuation_or_symbol));
  if (c0.flags & kWhiteSpace) return text.whitespace(i, true);
  return 0;
}

bool is_kana_or_han(const Char& c) {
  return (c.cp >= 0x4E00 && c.cp <= 0x9FA5) || (c.cp >= 0x3040 && c.cp <= 0x30FF);
}

std::size_t match_at(const Scanner& scanner, const Text& text, std::size_t i) {
  switch (scanner.kind) {
    case ScannerKind::Gpt2:
      return gpt2_at(text, i);
    case ScannerKind::Cl100k:
      return cl100k_at(text, i, scanner.cap);
    case ScannerKind::NumberRuns: {
      std::uint32_t count = 0;
      const std::size_t end =
          text.run(i, [&](const Char& c) { return is_number(c) && (scanner.cap == 0 || count++ < scanner.cap); });
      return end == i ? 0 : end;
    }
    case ScannerKind::KanaHanRuns: {
      const std::size_t end = text.run(i, is_kana_or_han);
      return end == i ? 0 : end;
    }
    case ScannerKind::DeepseekWords:
      return deepseek_words_at(text, i);
    case ScannerKind::None:
      break;
  }
  return 0;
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

void scan(const Scanner& scanner, std::string_view bytes, void* context, ScanSink sink) {
  const Text text{bytes};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = match_at(scanner, text, i);
    if (end == 0) {
      i += walker::utf8_sequence_length(static_cast<unsigned char>(bytes[i]));
      continue;
    }
    sink(context, i, end);
    i = end;
  }
}

}  // namespace regex
