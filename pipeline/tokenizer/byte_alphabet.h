// The byte alphabet of byte-level BPE vocabularies: each of the 256 bytes
// spelled as one printable character (printable ASCII and Latin-1 stand for
// themselves, the other bytes for U+0100 onwards in byte order).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tokenizer {

// The byte `cp` spells, or nothing for a character outside the alphabet.
std::optional<unsigned char> byte_of_char(char32_t cp);

// Appends the bytes a vocabulary entry stands for: each character of the
// alphabet as its byte, any other character as its own UTF-8. `token` is
// valid UTF-8.
void append_token_bytes(std::string_view token, std::string& out);

// Whether every character of `token` is in the alphabet.
bool spelled_in_alphabet(std::string_view token);

// Appends `bytes` with each maximal ill-formed subsequence replaced by
// U+FFFD, the usual lossy reading of UTF-8.
void append_utf8_lossy(std::string_view bytes, std::string& out);

}  // namespace tokenizer
