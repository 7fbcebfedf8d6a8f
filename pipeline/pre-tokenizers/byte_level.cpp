#include "pipeline/pre-tokenizers/byte_level.h"

namespace pre_tokenizers {

void append_byte_level(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* write = out.data() + start;
  for (const char c : bytes) {
    const ByteSpelling& spelling = kByteAlphabet[static_cast<unsigned char>(c)];
    write[0] = spelling.bytes[0];
    write[1] = spelling.bytes[1];
    write += spelling.length;
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
}

}  // namespace pre_tokenizers
