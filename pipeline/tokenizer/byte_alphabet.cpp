/*
 * Turns vocabulary spellings back into raw bytes. One code point lookup serves both the walk that
 * emits bytes and the one that only tests membership; a separate pass makes joined bytes valid
 * UTF-8.
 */
#include "pipeline/tokenizer/byte_alphabet.h"

#include "vocab-ir/utf8.h"
#include "walker/code_point.h"

namespace tokenizer {
namespace {

bool stands_for_itself(unsigned byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
}

}  // namespace

std::optional<unsigned char> byte_of_char(char32_t cp) {
  if (cp < 256 && stands_for_itself(cp)) return static_cast<unsigned char>(cp);
  // The 68 is 256 less the 188 bytes that spell themselves (94 + 12 + 82). A code point below
  // 0x100 that gets here, such as a plain space, is outside the alphabet.
  if (cp < 0x100 || cp >= 0x100 + 68) return std::nullopt;
  // The n-th byte that does not stand for itself is spelled U+0100 + n.
  unsigned remaining = cp - 0x100;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (stands_for_itself(byte)) continue;
    // U+0120 starts with 32 remaining; bytes 0x00 to 0x1F use them up, so it yields 0x20, the
    // space.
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
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const vocab_ir::Utf8Prefix sequence = vocab_ir::well_formed_prefix(s + i, bytes.size() - i);
    if (sequence.complete) {
      out.append(bytes.substr(i, sequence.length));
      i += sequence.length;
    } else {
      out.append("\xEF\xBF\xBD");
      // A zero length still advances one byte, or the loop would never end.
      i += sequence.length == 0 ? 1 : sequence.length;
    }
  }
}

}  // namespace tokenizer
