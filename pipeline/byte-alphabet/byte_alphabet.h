// The byte alphabet of byte-level vocabularies: each of the 256 byte values
// spelled as one printable character, so that a vocabulary of strings can hold
// any byte sequence. The printable bytes ! .. ~, ¡ .. ¬ and ® .. ÿ stand for
// themselves; the other 68 bytes, in byte order, become U+0100 .. U+0143 (a
// space is "Ġ"). Both directions are tables built at compile time: spelling
// is on the pre-tokenizer's hot path and reading back runs over every entry
// of large vocabularies at load.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace byte_alphabet {

struct alignas(4) ByteSpelling {
  char bytes[2];  // the UTF-8 form of the byte's character: one or two bytes
  std::uint8_t length;
};

constexpr bool stands_for_itself(unsigned byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
}

// The code point that spells each byte.
constexpr std::array<char32_t, 256> make_code_points() {
  std::array<char32_t, 256> table{};
  char32_t next = 0x100;
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = stands_for_itself(byte) ? char32_t(byte) : next++;
  return table;
}

inline constexpr std::array<char32_t, 256> kCodePoints = make_code_points();

constexpr std::array<ByteSpelling, 256> make_spellings() {
  std::array<ByteSpelling, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t cp = kCodePoints[byte];
    if (cp < 0x80) {
      table[byte] = {{static_cast<char>(cp), 0}, 1};
    } else {
      table[byte] = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))}, 2};
    }
  }
  return table;
}

// Each byte's spelling as UTF-8.
inline constexpr std::array<ByteSpelling, 256> kSpellings = make_spellings();

// The code point that spells `byte`.
inline char32_t byte_spelling(std::uint8_t byte) { return kCodePoints[byte]; }

// Writes `raw` spelled in the alphabet to `out`, which has room for two bytes
// per byte; returns the end of what it wrote.
inline char* spell(std::string_view raw, char* out) {
  for (const char c : raw) {
    const ByteSpelling& spelling = kSpellings[static_cast<unsigned char>(c)];
    std::memcpy(out, spelling.bytes, 2);  // one store; a one-byte spelling's second byte is overwritten next
    out += spelling.length;
  }
  return out;
}

// Appends `raw` spelled in the alphabet, one character per byte.
void append_spelled(std::string_view raw, std::string& out);

// The byte that code point `cp` spells, or nothing for a character outside
// the alphabet.
std::optional<std::uint8_t> spelled_byte(char32_t cp);

// Whether every character of `token` (valid UTF-8) is in the alphabet.
bool spelled_in_alphabet(std::string_view token);

// Appends the bytes a vocabulary entry stands for: each character of the
// alphabet as its byte, any other character as its own UTF-8. `token` is
// valid UTF-8.
void append_token_bytes(std::string_view token, std::string& out);

// A vocabulary entry as a byte-level model keeps it: its bytes (as
// append_token_bytes reads them) spelled in the alphabet again. An entry
// written wholly in the alphabet comes back unchanged.
std::string canonical_spelling(std::string_view token);

// The raw bytes that `spelled` (valid UTF-8) stands for; nothing when a
// character is outside the alphabet.
std::optional<std::string> unspell(std::string_view spelled);

}  // namespace byte_alphabet
