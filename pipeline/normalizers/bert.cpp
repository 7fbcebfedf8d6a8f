#include "pipeline/normalizers/bert.h"

#include <cstdint>

#include "pipeline/normalizers/char_tables.h"
#include "pipeline/normalizers/unicode_form.h"
#include "walker/code_point.h"
#include "walker/whitespace.h"

namespace normalizers {
namespace {

// The code point ranges that BERT surrounds with spaces: the CJK Unified
// Ideographs blocks and their compatibility blocks, as BERT names them.
bool is_chinese_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool cleaning_removes(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return false;
  return c == 0 || c == 0xFFFD || (char_flags(c) & kCategoryOther) != 0;
}

void append_code_point(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, walker::encode_code_point(c, bytes));
}

void append_lowercase(char32_t c, std::string& out) {
  char32_t lower[3];
  const std::size_t count = to_lowercase(c, lower);
  for (std::size_t i = 0; i < count; ++i) append_code_point(lower[i], out);
}

// ASCII under cleaning and lowercasing; an ASCII byte is never a CJK
// ideograph, a mark or part of a decomposition.
void append_ascii(const BertOptions& options, unsigned char b, std::string& out) {
  if (options.clean_text) {
    if (b == '\t' || b == '\n' || b == '\r') b = ' ';
    else if (b < 0x20 || b == 0x7F) return;  // the other C0 controls and DEL are Cc
  }
  if (options.lowercase && b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
  out.push_back(static_cast<char>(b));
}

// The first stage of one code point: cleaning and the CJK spaces. With
// `lowercase_now`, the lowercasing too (when no NFD comes between).
void append_cleaned(const BertOptions& options, char32_t c, bool lowercase_now, std::string& out) {
  if (options.clean_text) {
    if (cleaning_removes(c)) return;
    if (walker::is_whitespace(c)) c = ' ';
  }
  const bool spaced = options.handle_chinese_chars && is_chinese_char(c);
  if (spaced) out.push_back(' ');
  if (lowercase_now) append_lowercase(c, out);
  else append_code_point(c, out);
  if (spaced) out.push_back(' ');
}

// After the first stage, with accents stripped: NFD, non-spacing marks
// dropped, then lowercasing. NFD runs piecewise on the runs of non-ASCII
// bytes: an ASCII character is a starter without decomposition, so no
// reordering or decomposition reaches across it.
void append_stripped(const BertOptions& options, std::string_view cleaned, std::string& out) {
  std::string decomposed;
  std::size_t i = 0;
  while (i < cleaned.size()) {
    const auto b = static_cast<unsigned char>(cleaned[i]);
    if (b < 0x80) {
      out.push_back(options.lowercase && b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < cleaned.size() && static_cast<unsigned char>(cleaned[run_end]) >= 0x80) ++run_end;
    const std::string_view run = cleaned.substr(i, run_end - i);
    decomposed.clear();
    if (is_quick_normal(UnicodeForm::Nfd, run)) decomposed.assign(run);
    else append_normal_form(UnicodeForm::Nfd, run, decomposed);
    for (std::size_t j = 0; j < decomposed.size();) {
      const walker::CodePoint cp = walker::decode_code_point(decomposed.data() + j);
      j += cp.length;
      if ((char_flags(cp.value) & kCategoryMarkNonspacing) != 0) continue;
      if (options.lowercase) append_lowercase(cp.value, out);
      else append_code_point(cp.value, out);
    }
    i = run_end;
  }
}

}  // namespace

void append_bert(const BertOptions& options, std::string_view text, std::string& out) {
  // Without stripping, one pass does everything; with it, the cleaned text
  // is built first, since NFD must see the spaces and removals it makes.
  std::string cleaned;
  std::string& first = options.strip_accents ? cleaned : out;
  const bool lowercase_now = options.lowercase && !options.strip_accents;
  if (!options.strip_accents) out.reserve(out.size() + text.size());
  const BertOptions ascii_options{options.clean_text, false, false, lowercase_now};
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      append_ascii(ascii_options, b, first);
      ++i;
      continue;
    }
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    append_cleaned(options, cp.value, lowercase_now, first);
    i += cp.length;
  }
  if (options.strip_accents) append_stripped(options, cleaned, out);
}

}  // namespace normalizers
