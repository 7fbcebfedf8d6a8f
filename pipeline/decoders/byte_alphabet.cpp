/*
 * Maps a character to its byte in two steps: kept characters below U+0100 by identity, the moved
 * ones by their offset into a table built at compile time.
 */
#include "pipeline/decoders/byte_alphabet.h"

#include <array>

namespace decoders {
namespace {

constexpr bool is_kept(unsigned byte) {
  return (byte >= 0x21 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
}

// The bytes moved to U+0100 onwards, in the order of their new characters.
constexpr std::array<unsigned char, 68> moved_bytes() {
  std::array<unsigned char, 68> out{};
  std::size_t next = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (!is_kept(byte)) out[next++] = static_cast<unsigned char>(byte);
  }
  return out;
}

constexpr std::array<unsigned char, 68> kMovedBytes = moved_bytes();

}  // namespace

std::optional<unsigned char> byte_of_alphabet_char(char32_t c) {
  if (c < 256 && is_kept(static_cast<unsigned>(c))) return static_cast<unsigned char>(c);
  // U+0121 gives index 33, which holds 0x7F, the first moved byte after 0x00-0x20.
  if (c >= 0x100 && c < 0x100 + kMovedBytes.size()) return kMovedBytes[c - 0x100];
  return std::nullopt;
}

}  // namespace decoders
