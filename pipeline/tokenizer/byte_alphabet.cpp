#include "pipeline/tokenizer/byte_alphabet.h"

#include "walker/code_point.h"

namespace tokenizer {
namespace {

bool stands_for_itself(unsigned byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
}

// Length of the well-formed sequence at bytes[i], or of the longest prefix
// of one that is cut short (0 when even the lead byte cannot start one),
// and whether it is complete.
struct Sequence {
  std::size_t length;
  bool complete;
};

Sequence sequence_at(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned lead = at(i);
  if (lead < 0x80) return {1, true};
  std::size_t need;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, false};
  }
  std::size_t got = 1;
  for (; got < need && i + got < bytes.size(); ++got) {
    const unsigned byte = at(i + got);
    const bool fits = got == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (!fits) break;
  }
  return {got, got == need};
}

}  // namespace

std::optional<unsigned char> byte_of_char(char32_t cp) {
  if (cp < 256 && stands_for_itself(cp)) return static_cast<unsigned char>(cp);
  if (cp < 0x100 || cp >= 0x100 + 68) return std::nullopt;
  // The n-th byte that does not stand for itself is spelled U+0100 + n.
  unsigned remaining = cp - 0x100;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (stands_for_itself(byte)) continue;
    if (remaining-- == 0) return static_cast<unsigned char>(byte);
  }
  return std::nullopt;
}

void append_token_bytes(std::string_view token, std::string& out) {
  for (std::size_t i = 0; i < token.size();) {
    const walker::CodePoint cp = walker::decode_code_point(token.data() + i);
    if (const auto byte = byte_of_char(cp.value)) {
      out.push_back(static_cast<char>(*byte));
    } else {
      out.append(token.substr(i, cp.length));
    }
    i += cp.length;
  }
}

bool spelled_in_alphabet(std::string_view token) {
  for (std::size_t i = 0; i < token.size();) {
    const walker::CodePoint cp = walker::decode_code_point(token.data() + i);
    if (!byte_of_char(cp.value)) return false;
    i += cp.length;
  }
  return true;
}

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.complete) {
      out.append(bytes.substr(i, sequence.length));
      i += sequence.length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += sequence.length == 0 ? 1 : sequence.length;
    }
  }
}

}  // namespace tokenizer
