#include "pipeline/normalizers/unicode_form.h"

#include <cstdint>
#include <vector>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/normalizers/ascii_run.h"
#include "pipeline/normalizers/char_tables.h"
#include "third_party/utf8proc/utf8proc.h"
#include "walker/code_point.h"

namespace normalizers {
namespace {

std::uint16_t stable_flag(UnicodeForm form) {
  switch (form) {
    case UnicodeForm::Nfc: return kStableNfc;
    case UnicodeForm::Nfd: return kStableNfd;
    case UnicodeForm::Nfkc: return kStableNfkc;
    case UnicodeForm::Nfkd: return kStableNfkd;
  }
  return 0;
}

// The options of utf8proc's own NFC/NFD/NFKC/NFKD entry points.
utf8proc_option_t options(UnicodeForm form) {
  switch (form) {
    case UnicodeForm::Nfc: return static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    case UnicodeForm::Nfd: return static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
    case UnicodeForm::Nfkc:
      return static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
    case UnicodeForm::Nfkd:
      return static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
  }
  return UTF8PROC_STABLE;
}

}  // namespace

bool is_quick_normal(UnicodeForm form, std::string_view text) {
  const std::uint16_t flag = stable_flag(form);
  for (std::size_t i = ascii_run_end(text, 0); i < text.size(); i = ascii_run_end(text, i)) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    if ((char_flags(cp.value) & flag) == 0) return false;
    i += cp.length;
  }
  return true;
}

// Decomposition (with canonical ordering) into code points, then composition
// for the composed forms, as utf8proc_map does, but with an explicit length
// (so U+0000 is a character like any other) and straight into `out`.
void append_normal_form_plain(UnicodeForm form, std::string_view text, std::string& out) {
  const utf8proc_option_t flags = options(form);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto length = static_cast<utf8proc_ssize_t>(text.size());
  std::vector<utf8proc_int32_t> buffer(text.size() + 8);
  utf8proc_ssize_t count = 0;
  for (;;) {
    count = utf8proc_decompose_custom(bytes, length, buffer.data(), static_cast<utf8proc_ssize_t>(buffer.size()),
                                      flags, nullptr, nullptr);
    // Valid UTF-8 never fails; a count past the buffer asks for a larger one.
    if (count < 0) return;
    if (static_cast<std::size_t>(count) <= buffer.size()) break;
    buffer.resize(static_cast<std::size_t>(count));
  }
  count = utf8proc_normalize_utf32(buffer.data(), count, flags);
  if (count < 0) return;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(count) * 4);
  char* w = out.data() + start;
  for (utf8proc_ssize_t i = 0; i < count; ++i) w += walker::encode_code_point(static_cast<char32_t>(buffer[i]), w);
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// Segments that cannot interact: a stable code point (a starter whose quick
// check is Yes) neither decomposes nor reorders, and nothing composes with
// it from the left, so the text is cut before each one. Only the stretches
// between stable code points go through utf8proc, each together with the
// stable code point before it (the starter that a composed form may join
// with what follows); the rest is copied.
void append_normal_form(UnicodeForm form, std::string_view text, std::string& out, const std::atomic<bool>* stop) {
  const std::uint16_t flag = stable_flag(form);
  const bool composes = form == UnicodeForm::Nfc || form == UnicodeForm::Nfkc;
  out.reserve(out.size() + text.size());
  std::size_t copied = 0;        // text[0, copied) is in `out`
  std::size_t last_stable = 0;   // where the last stable code point before `i` starts
  bool have_stable = false;
  interrupt::StopCheck check(stop);
  std::size_t i = 0;
  while (i < text.size()) {
    if (check.due(i)) return;
    const std::size_t ascii_end = ascii_run_end(text, i);
    if (ascii_end > i) {
      last_stable = ascii_end - 1;
      have_stable = true;
      i = ascii_end;
      continue;
    }
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    if ((char_flags(cp.value) & flag) != 0) {
      last_stable = i;
      have_stable = true;
      i += cp.length;
      continue;
    }
    // An unstable stretch: up to the next stable code point.
    std::size_t begin = composes && have_stable ? last_stable : i;
    if (begin < copied) begin = copied;
    std::size_t end = i + cp.length;
    while (end < text.size()) {
      const walker::CodePoint next = walker::decode_code_point(text.data() + end);
      if ((char_flags(next.value) & flag) != 0) break;
      end += next.length;
    }
    out.append(text.substr(copied, begin - copied));
    append_normal_form_plain(form, text.substr(begin, end - begin), out);
    copied = end;
    have_stable = false;
    i = end;
  }
  out.append(text.substr(copied));
}

}  // namespace normalizers
