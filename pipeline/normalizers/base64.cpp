#include "pipeline/normalizers/base64.h"

#include <array>
#include <cstdint>

namespace normalizers {
namespace {

constexpr std::array<std::int8_t, 256> make_sextets() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = -1;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kSextets = make_sextets();

}  // namespace

// Four characters at a time into a buffer sized up front (a character map
// is some 300 KB of base64 read at every load).
std::optional<std::string> decode_base64(std::string_view text) {
  std::size_t length = text.size();
  std::size_t padding = 0;
  while (length > 0 && text[length - 1] == '=' && padding < 2) {
    --length;
    ++padding;
  }
  const std::size_t tail = length % 4;
  if (tail == 1) return std::nullopt;
  // Padding, when present, completes the last group exactly.
  if (padding != 0 && (tail == 0 || tail + padding != 4)) return std::nullopt;
  std::string out(length / 4 * 3 + (tail == 0 ? 0 : tail - 1), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* w = out.data();
  const std::size_t whole = length - tail;
  for (std::size_t i = 0; i < whole; i += 4) {
    const int a = kSextets[in[i]], b = kSextets[in[i + 1]], c = kSextets[in[i + 2]], d = kSextets[in[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    *w++ = static_cast<char>(bits >> 16);
    *w++ = static_cast<char>(bits >> 8);
    *w++ = static_cast<char>(bits);
  }
  if (tail != 0) {
    std::uint32_t bits = 0;
    for (std::size_t i = whole; i < length; ++i) {
      const int value = kSextets[in[i]];
      if (value < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
    }
    // The unused low bits of the last character must be zero.
    if (tail == 2) {
      if ((bits & 0xF) != 0) return std::nullopt;
      *w++ = static_cast<char>(bits >> 4);
    } else {
      if ((bits & 0x3) != 0) return std::nullopt;
      *w++ = static_cast<char>(bits >> 10);
      *w++ = static_cast<char>(bits >> 2);
    }
  }
  return out;
}

}  // namespace normalizers
