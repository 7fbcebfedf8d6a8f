// The normalisers that work one code point (or one byte) at a time, and the
// two that only add or cut at the ends.
//
// Each returns false, leaving `out` untouched, when the text would come out
// unchanged; otherwise it appends the result to `out` and returns true. A
// chain of normalisers thus copies the text only where one changes it. Those
// that read the whole text take the call's stop flag (may be null): once it
// is set they may return early, with `out` holding part of the result.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace normalizers {

// char::to_lowercase of every code point.
bool apply_lowercase(std::string_view text, std::string& out, const std::atomic<bool>* stop);

// Removes the Unicode 9 marks (General_Category M).
bool apply_strip_accents(std::string_view text, std::string& out, const std::atomic<bool>* stop);

// Removes White_Space at the start and/or the end.
bool apply_strip(bool left, bool right, std::string_view text, std::string& out);

// `prefix` + text, unless the text or the prefix is empty.
bool apply_prepend(std::string_view prefix, std::string_view text, std::string& out);

// Every byte as its character of the byte-level alphabet (printable bytes as
// themselves, the others from U+0100 on).
bool apply_byte_level(std::string_view text, std::string& out);

// The NMT cleaning: some C0/C1 controls removed, some spaces and invisible
// characters made a space.
bool apply_nmt(std::string_view text, std::string& out, const std::atomic<bool>* stop);

}  // namespace normalizers
