// Base64 of the standard alphabet, as character maps are stored in files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace normalizers {

// The bytes `text` encodes: standard alphabet, padding optional (but only at
// the end and never more than the last group needs), no whitespace, and the
// unused bits of the last character zero. nullopt when `text` is not such an
// encoding.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace normalizers
