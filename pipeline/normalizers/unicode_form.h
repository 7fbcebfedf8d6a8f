// The four Unicode normalisation forms (Unicode 17, utf8proc), with the
// quick check that lets text which is already normal through untouched.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace normalizers {

enum class UnicodeForm : unsigned char { Nfc, Nfd, Nfkc, Nfkd };

// Whether `text` (valid UTF-8) is certainly in `form`: every code point is a
// starter whose quick check is Yes. False means "maybe not": the caller runs
// append_normal_form, which gives the right answer either way.
bool is_quick_normal(UnicodeForm form, std::string_view text);

// Appends `text` (valid UTF-8) in `form` to `out`. Only the stretches that
// may change go through the full algorithm. Once `stop` (may be null) is
// set, it may return early, with only part of the result appended.
void append_normal_form(UnicodeForm form, std::string_view text, std::string& out, const std::atomic<bool>* stop);

// The same, with the whole text through the full algorithm: the plain
// version for tests.
void append_normal_form_plain(UnicodeForm form, std::string_view text, std::string& out);

}  // namespace normalizers
