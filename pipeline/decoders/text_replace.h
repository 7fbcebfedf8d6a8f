// Replacing every occurrence of a string in a text, as the decoders of
// definition files are defined to: leftmost non-overlapping occurrences, and
// an empty `from` occurring at every character boundary ("ab" becomes
// "XaXbX"), the end of the text included.
#pragma once

#include <string>
#include <string_view>

namespace decoders {

// `text` (valid UTF-8) with every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace decoders
