#include "pipeline/normalizers/bert.h"

#include <cstdint>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/normalizers/ascii_run.h"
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

// What an ASCII byte becomes under cleaning and lowercasing, or -1 when
// cleaning removes it. An ASCII byte is never a CJK ideograph, a mark or
// part of a decomposition.
inline int map_ascii(bool clean_text, bool lowercase, unsigned char b) {
  if (clean_text && (b < 0x20 || b == 0x7F)) {
    return b == '\t' || b == '\n' || b == '\r' ? ' ' : -1;  // the other C0 controls and DEL are Cc
  }
  return lowercase && static_cast<unsigned>(b - 'A') < 26u ? b + 32 : b;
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

// The cleaned text of a stretch with accents stripped: NFD, non-spacing
// marks dropped, then lowercasing.
void append_stripped(const BertOptions& options, std::string_view cleaned, std::string& decomposed, std::string& out) {
  std::string_view source = cleaned;
  if (!is_quick_normal(UnicodeForm::Nfd, cleaned)) {
    decomposed.clear();
    append_normal_form(UnicodeForm::Nfd, cleaned, decomposed, nullptr);
    source = decomposed;
  }
  for (std::size_t j = 0; j < source.size();) {
    const walker::CodePoint cp = walker::decode_code_point(source.data() + j);
    j += cp.length;
    if ((char_flags(cp.value) & kCategoryMarkNonspacing) != 0) continue;
    if (options.lowercase) append_lowercase(cp.value, out);
    else append_code_point(cp.value, out);
  }
}

}  // namespace

// One pass. ASCII runs are mapped through a table straight into `out`.
// With accents stripped, the cleaned form of each stretch of non-ASCII text
// waits in `pending` until the next ASCII byte that cleaning keeps: NFD
// works on it piecewise, which is exact since a kept ASCII character is a
// starter without decomposition (no reordering reaches across it), while a
// removed one must not cut the stretch (the marks on both sides meet).
void append_bert(const BertOptions& options, std::string_view text, std::string& out, const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  const bool strip = options.strip_accents;
  const bool lowercase_now = options.lowercase && !strip;
  std::string pending;
  std::string decomposed;
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (check.due(i)) return;
    const std::size_t run_end = ascii_run_end(text, i);
    if (run_end > i && !pending.empty()) {
      while (i < run_end && map_ascii(options.clean_text, false, static_cast<unsigned char>(text[i])) < 0) ++i;
      if (i == run_end) continue;  // all removed: the stretch goes on
      append_stripped(options, pending, decomposed, out);
      pending.clear();
    }
    if (run_end > i) {
      const std::size_t start = out.size();
      out.resize(start + (run_end - i));
      char* w = out.data() + start;
      for (; i < run_end; ++i) {
        const int mapped = map_ascii(options.clean_text, options.lowercase, static_cast<unsigned char>(text[i]));
        if (mapped >= 0) *w++ = static_cast<char>(mapped);
      }
      out.resize(static_cast<std::size_t>(w - out.data()));
      continue;
    }
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    append_cleaned(options, cp.value, lowercase_now, strip ? pending : out);
    i += cp.length;
  }
  if (!pending.empty()) append_stripped(options, pending, decomposed, out);
}

}  // namespace normalizers
