// Bytes to text with U+FFFD in place of ill-formed UTF-8, one replacement
// character per maximal subpart of an ill-formed sequence (the Unicode
// standard's recommended practice, which the decoders of definition files
// follow): a truncated "\xE2\x82" is one U+FFFD, a surrogate "\xED\xA0\x80"
// three, an overlong "\xC0\x80" two.
#pragma once

#include <string>
#include <string_view>

namespace decoders {

// Appends `bytes` to `out`, each maximal ill-formed subpart replaced by U+FFFD.
void append_utf8_lossy(std::string_view bytes, std::string& out);

}  // namespace decoders
