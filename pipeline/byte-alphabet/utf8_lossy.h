// Reading bytes back as text: what a byte-level decoder does with the bytes
// its tokens stand for.
#pragma once

#include <string>
#include <string_view>

namespace byte_alphabet {

// Appends `bytes` with each maximal ill-formed subsequence replaced by
// U+FFFD, the usual lossy reading of UTF-8.
void append_utf8_lossy(std::string_view bytes, std::string& out);

}  // namespace byte_alphabet
