#include "pipeline/decoders/utf8_lossy.h"

#include <optional>

#include "vocab-ir/utf8.h"

namespace decoders {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes of the maximal subpart at `s` (n > 0 bytes remain), which is known
// to begin an ill-formed sequence: the lead byte and every byte after it that
// could still continue a well-formed sequence, at least one byte.
std::size_t maximal_subpart(const unsigned char* s, std::size_t n) {
  const unsigned char lead = s[0];
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  if (k < n && s[k] >= low && s[k] <= high) {
    for (++k; k < length && k < n && (s[k] & 0xC0) == 0x80; ++k) {
    }
  }
  return k;
}

}  // namespace

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    const std::optional<std::size_t> bad = vocab_ir::find_invalid_utf8(bytes);
    if (!bad) {
      out.append(bytes);
      return;
    }
    out.append(bytes.substr(0, *bad));
    bytes.remove_prefix(*bad);
    const std::size_t skip = maximal_subpart(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.append(kReplacement);
    bytes.remove_prefix(skip);
  }
}

}  // namespace decoders
