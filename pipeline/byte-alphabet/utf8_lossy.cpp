/*
 * Copies well-formed sequences unchanged and writes U+FFFD for each ill-formed one, in a single
 * forward pass.
 */
#include "pipeline/byte-alphabet/utf8_lossy.h"

#include "vocab-ir/utf8.h"

namespace byte_alphabet {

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
      // A zero length still skips one byte, or the loop would never advance.
      i += sequence.length == 0 ? 1 : sequence.length;
    }
  }
}

}  // namespace byte_alphabet
