// UTF-8 decoding and encoding of single code points, for text that the file
// reader or the Python layer has already validated.
#pragma once

#include <cstddef>

#include "vocab-ir/utf8.h"

namespace walker {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes, 1 to 4
};

// Bytes of the sequence that starts with `lead`, judged by the lead byte
// alone: 1 for ASCII (and, harmlessly, for a stray continuation byte).
inline std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  return lead < 0xF0 ? 3 : 4;
}

// The code point that starts at `p`, which must begin a well-formed UTF-8
// sequence whose bytes are all readable.
inline CodePoint decode_code_point(const char* p) {
  const auto byte = [p](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
  const char32_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (byte(1) & 0x3F), 2};
  if (lead < 0xF0) return {((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
  return {((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F), 4};
}

// The one UTF-8 encoder, beside the UTF-8 checks of the file reader.
using vocab_ir::encode_code_point;

}  // namespace walker
