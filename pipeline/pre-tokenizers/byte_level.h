// The byte alphabet of byte-level BPE: every byte written as one printable
// character, so a vocabulary of strings can hold any byte sequence. The
// printable bytes ! .. ~, ¡ .. ¬ and ® .. ÿ stand for themselves; the other
// 68 bytes, in order, become U+0100 .. U+0143 (a space is "Ġ").
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pre_tokenizers {

struct alignas(4) ByteSpelling {
  char bytes[2];  // the UTF-8 form of the byte's character: one or two bytes
  std::uint8_t length;
};

constexpr std::array<ByteSpelling, 256> make_byte_alphabet() {
  std::array<ByteSpelling, 256> table{};
  unsigned next_extra = 0x100;
  for (unsigned b = 0; b < 256; ++b) {
    const bool printable = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE);
    const unsigned cp = printable ? b : next_extra++;
    if (cp < 0x80) {
      table[b] = {{static_cast<char>(cp), 0}, 1};
    } else {
      table[b] = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))}, 2};
    }
  }
  return table;
}

inline constexpr std::array<ByteSpelling, 256> kByteAlphabet = make_byte_alphabet();

// Writes `bytes` spelled in the byte alphabet to `out`, which has room for
// two bytes per byte; returns the end of what it wrote.
inline char* spell_byte_level(std::string_view bytes, char* out) {
  for (const char c : bytes) {
    const ByteSpelling& spelling = kByteAlphabet[static_cast<unsigned char>(c)];
    std::memcpy(out, spelling.bytes, 2);  // one store; a one-byte spelling's second byte is overwritten next
    out += spelling.length;
  }
  return out;
}

// Appends `bytes` spelled in the byte alphabet to `out`.
void append_byte_level(std::string_view bytes, std::string& out);

}  // namespace pre_tokenizers
