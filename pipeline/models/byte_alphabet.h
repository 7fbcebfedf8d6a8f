// The byte alphabet of byte-level vocabularies: each of the 256 byte values
// spelled as one printable character (printable ASCII and Latin-1 stand for
// themselves, the other 68 bytes take U+0100 on, in byte order), so that a
// vocabulary of raw byte strings can be written as text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models {

// The code point that spells `byte`.
char32_t byte_spelling(std::uint8_t byte);

// The byte that code point `cp` spells, or nothing for a character outside
// the alphabet.
std::optional<std::uint8_t> spelled_byte(char32_t cp);

// Appends `raw` spelled in the alphabet, one character per byte.
void append_spelled(std::string_view raw, std::string& out);

// A vocabulary entry as the reference keeps it in a byte-level model: each
// character of the alphabet becomes its byte and any other character keeps
// its own UTF-8 bytes; the result spelled in the alphabet again. An entry
// written wholly in the alphabet comes back unchanged.
std::string canonical_spelling(std::string_view token);

// The raw bytes that `spelled` (text wholly in the alphabet) stands for;
// nothing when a character is outside the alphabet.
std::optional<std::string> unspell(std::string_view spelled);

}  // namespace models
