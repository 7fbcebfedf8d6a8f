#include "pipeline/regex/scanners.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/regex/block_scanners.h"
#include "pipeline/regex/cased_scanner.h"
#include "pipeline/regex/end_writer.h"
#include "pipeline/regex/match_loops.h"
#include "pipeline/regex/scan_text.h"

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
constexpr std::string_view kDeepseekWords =
    "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\\r\\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
    "?[\\p{P}\\p{S}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";

// Published files write a line break of these patterns either as the
// escape `\r` or `\n` or as the character itself (spelled by its JSON
// escape), which mean the same in both syntaxes when no flag makes
// whitespace insignificant, as none here does. The patterns above are
// written with the escapes; this gives `pattern` in that spelling. (A line
// break after a backslash becomes an escaped backslash and a letter, which
// none of them holds.)
std::string with_escaped_line_breaks(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  for (const char c : pattern) {
    if (c == '\r' || c == '\n') {
      out += c == '\r' ? "\\r" : "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool has_line_break(std::string_view pattern) { return pattern.find_first_of("\r\n") != std::string_view::npos; }

// Whether `pattern` is `escaped` in either spelling.
bool spelled_as(std::string_view pattern, std::string_view escaped) {
  return has_line_break(pattern) ? with_escaped_line_breaks(pattern) == escaped : pattern == escaped;
}

// Digit rules of the cl100k family and their bound.
std::optional<std::uint32_t> number_cap(std::string_view rule) {
  if (rule == "\\p{N}{1,3}") return 3;
  if (rule == "\\p{N}{1,2}") return 2;
  if (rule == "\\p{N}") return 1;
  if (rule == "\\p{N}+") return 0;
  return std::nullopt;
}

// Writes the end of every piece an Isolated split by the scanner's pattern
// (or sequence of patterns) makes of `bytes` (the first of them only, once
// `stop`, if given, reads true).
void write_pieces(const Scanner& scanner, std::string_view bytes, EndWriter& ends, const std::atomic<bool>* stop) {
  const Text text(bytes, stop);
  if (scanner.kind == ScannerKind::Gpt2) return write_gpt2_pieces(text, ends);
  if (scanner.kind == ScannerKind::Cl100k) return write_cl100k_pieces(text, scanner.cap, ends);
  if (scanner.kind == ScannerKind::CasedWords) return write_cased_pieces(scanner, text, ends);
  if (scanner.kind == ScannerKind::DeepseekSequence) return write_deepseek_pieces(text, ends);
  write_loop_pieces(scanner, text, ends);
}

// recognize_scanner for a pattern whose line breaks are escapes.
Scanner recognize_escaped(std::string_view pattern) {
  if (pattern == kGpt2) return {ScannerKind::Gpt2, 0};
  if (pattern == kKanaHan) return {ScannerKind::KanaHanRuns, 0};
  if (pattern == kDeepseekWords) return {ScannerKind::DeepseekWords, 0};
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

}  // namespace

Scanner recognize_scanner(std::string_view pattern) {
  return has_line_break(pattern) ? recognize_escaped(with_escaped_line_breaks(pattern)) : recognize_escaped(pattern);
}

Scanner recognize_isolated_sequence(std::span<const std::string_view> patterns) {
  if (patterns.size() != 3 || patterns[0] != "\\p{N}{1,3}" || patterns[1] != kKanaHan) return {};
  return spelled_as(patterns[2], kDeepseekWords) ? Scanner{ScannerKind::DeepseekSequence, 0} : Scanner{};
}

void scan(const Scanner& scanner, std::string_view bytes, void* context, ScanSink sink) {
  const Text text(bytes);
  if (scanner.kind == ScannerKind::CasedWords) return cased_scan(scanner, text, context, sink);
  loop_matches(scanner, text, context, sink);
}

void isolated_pieces(const Scanner& scanner, std::string_view text, std::vector<std::uint32_t>& out,
                     const std::atomic<bool>* stop) {
  EndWriter ends(out);
  write_pieces(scanner, text, ends, stop);
  ends.flush();
}

}  // namespace regex
