/*
 * Converts between raw bytes and their spelling, reading back through a table inverted from
 * kCodePoints at compile time. The readers walk the UTF-8 one code point at a time and look each
 * up with spelled_byte. They differ on a character outside the alphabet: two give up, while
 * append_token_bytes copies it through.
 */
#include "pipeline/byte-alphabet/byte_alphabet.h"

#include "walker/code_point.h"

namespace byte_alphabet {
namespace {

// Every spelling is below U+0144; -1 marks a character outside the alphabet.
constexpr std::array<std::int16_t, 0x144> make_bytes_of() {
  std::array<std::int16_t, 0x144> table{};
  // Zero is a real byte value, so gaps need their own mark: U+0020 stays -1 because a space is
  // spelled U+0120.
  for (std::int16_t& byte : table) byte = -1;
  for (unsigned byte = 0; byte < 256; ++byte) table[kCodePoints[byte]] = static_cast<std::int16_t>(byte);
  return table;
}

constexpr std::array<std::int16_t, 0x144> kBytesOf = make_bytes_of();

}  // namespace

void append_spelled(std::string_view raw, std::string& out) {
  const std::size_t start = out.size();
  // Room for the worst case, trimmed below: "a b" reserves 6 bytes and keeps 4.
  out.resize(start + 2 * raw.size());
  char* const end = spell(raw, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::optional<std::uint8_t> spelled_byte(char32_t cp) {
  // The size test must come first, as it keeps the index in range.
  if (cp >= kBytesOf.size() || kBytesOf[cp] < 0) return std::nullopt;
  return static_cast<std::uint8_t>(kBytesOf[cp]);
}

bool spelled_in_alphabet(std::string_view token) {
  for (std::size_t pos = 0; pos < token.size();) {
    const walker::CodePoint cp = walker::decode_code_point(token.data() + pos);
    if (!spelled_byte(cp.value)) return false;
    pos += cp.length;
  }
  return true;
}

void append_token_bytes(std::string_view token, std::string& out) {
  for (std::size_t pos = 0; pos < token.size();) {
    const walker::CodePoint cp = walker::decode_code_point(token.data() + pos);
    if (const std::optional<std::uint8_t> byte = spelled_byte(cp.value)) {
      out.push_back(static_cast<char>(*byte));
    } else {
      out.append(token.substr(pos, cp.length));
    }
    pos += cp.length;
  }
}

// A literal space and "Ġ" both read as byte 0x20, so both come back as "Ġ".
std::string canonical_spelling(std::string_view token) {
  std::string raw;
  append_token_bytes(token, raw);
  std::string spelled;
  append_spelled(raw, spelled);
  return spelled;
}

std::optional<std::string> unspell(std::string_view spelled) {
  std::string raw;
  for (std::size_t pos = 0; pos < spelled.size();) {
    const walker::CodePoint cp = walker::decode_code_point(spelled.data() + pos);
    const std::optional<std::uint8_t> byte = spelled_byte(cp.value);
    if (!byte) return std::nullopt;
    raw.push_back(static_cast<char>(*byte));
    pos += cp.length;
  }
  return raw;
}

}  // namespace byte_alphabet
