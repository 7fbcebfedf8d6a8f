/*
 * Maps byte values to printable characters and back through two tables built at compile time: one
 * indexed by byte, one by code point. The string functions walk their input over these lookups,
 * and respelling a vocabulary entry goes through raw bytes first, then spells them all again.
 */
#include "pipeline/models/byte_alphabet.h"

#include "walker/code_point.h"

namespace models {
namespace {

constexpr bool stands_for_itself(unsigned byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE);
}

struct Alphabet {
  std::array<char32_t, 256> spelling{};
  std::array<std::int16_t, 0x144> byte_of{};  // every spelling is below U+0144; -1 outside the alphabet
};

constexpr Alphabet make_alphabet() {
  Alphabet alphabet;
  for (std::int16_t& byte : alphabet.byte_of) byte = -1;
  // Counts up in byte order over the bytes that cannot stand for themselves: 0x00 gets U+0100, the
  // space 0x20 gets U+0120, and the last, 0xAD, gets U+0143, the top slot of byte_of.
  char32_t next = 0x100;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t cp = stands_for_itself(byte) ? char32_t(byte) : next++;
    alphabet.spelling[byte] = cp;
    alphabet.byte_of[cp] = static_cast<std::int16_t>(byte);
  }
  return alphabet;
}

constexpr Alphabet kAlphabet = make_alphabet();

}  // namespace

char32_t byte_spelling(std::uint8_t byte) { return kAlphabet.spelling[byte]; }

std::optional<std::uint8_t> spelled_byte(char32_t cp) {
  if (cp >= kAlphabet.byte_of.size() || kAlphabet.byte_of[cp] < 0) return std::nullopt;
  return static_cast<std::uint8_t>(kAlphabet.byte_of[cp]);
}

void append_spelled(std::string_view raw, std::string& out) {
  for (const char c : raw) {
    char utf8[4];
    out.append(utf8, walker::encode_code_point(byte_spelling(static_cast<std::uint8_t>(c)), utf8));
  }
}

std::string canonical_spelling(std::string_view token) {
  std::string raw;
  for (std::size_t pos = 0; pos < token.size();) {
    const walker::CodePoint cp = walker::decode_code_point(token.data() + pos);
    if (const std::optional<std::uint8_t> byte = spelled_byte(cp.value)) {
      raw.push_back(static_cast<char>(*byte));
    } else {
      // A literal space is outside the alphabet: its byte 0x20 is kept here and comes out as
      // U+0120.
      raw.append(token.substr(pos, cp.length));
    }
    pos += cp.length;
  }
  std::string spelled;
  append_spelled(raw, spelled);
  return spelled;
}

std::optional<std::string> unspell(std::string_view spelled) {
  std::string raw;
  for (std::size_t pos = 0; pos < spelled.size();) {
    const walker::CodePoint cp = walker::decode_code_point(spelled.data() + pos);
    const std::optional<std::uint8_t> byte = spelled_byte(cp.value);
    // One foreign character rejects the whole text, where canonical_spelling would keep its bytes.
    if (!byte) return std::nullopt;
    raw.push_back(static_cast<char>(*byte));
    pos += cp.length;
  }
  return raw;
}

}  // namespace models
