// The byte-level alphabet read backwards: each of the 256 characters that
// byte-level files spell bytes with, back to its byte.
//
// The alphabet keeps the printable bytes 0x21-0x7E, 0xA1-0xAC and 0xAE-0xFF
// as the characters of the same value, and moves the other 68 bytes (0x00-0x20,
// 0x7F-0xA0, 0xAD), in byte order, to U+0100 onwards: a space is "Ġ" (U+0120).
#pragma once

#include <optional>

namespace decoders {

// The byte that `c` spells in the byte-level alphabet, or nullopt when `c` is
// not one of its characters.
std::optional<unsigned char> byte_of_alphabet_char(char32_t c);

}  // namespace decoders
