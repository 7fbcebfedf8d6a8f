// What the model tests share: a piece as a model sees it (spelled in the
// byte alphabet when the definition's pre-tokenizer is byte-level).
#pragma once

#include <string>
#include <string_view>

#include "pipeline/byte-alphabet/byte_alphabet.h"

namespace support {

inline std::string model_piece(std::string_view raw, bool spelled) {
  if (!spelled) return std::string(raw);
  std::string piece;
  byte_alphabet::append_spelled(raw, piece);
  return piece;
}

}  // namespace support
