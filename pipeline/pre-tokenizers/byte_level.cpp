/*
 * Appends bytes in their printable spelling by growing the string to two bytes each, then trimming
 * it.
 */
#include "pipeline/pre-tokenizers/byte_level.h"

namespace pre_tokenizers {

void append_byte_level(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* const end = spell_byte_level(bytes, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace pre_tokenizers
