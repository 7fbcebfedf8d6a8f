// Character maps from arbitrary bytes: decoding never reads out of bounds,
// and a map that decodes normalises any text without doing so, with the
// result of the plain cluster walk whenever that walk finds the map sound.
// Input: a little-endian u16 text length, the text (made valid UTF-8), then
// the map's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "pipeline/normalizers/precompiled.h"
#include "tests/cpp/reference/normalizer_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t text_length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string text = fuzz::to_valid_utf8(input.substr(2, text_length));
  auto map = normalizers::decode_charsmap(input.substr(2 + text_length));
  if (!map.ok()) return 0;
  std::string out;
  bool changed = false;
  const runeforge::Status status = normalizers::apply_charsmap(map.value(), text, out, changed);
  const std::optional<std::string> plain = reference::charsmap(map.value(), text);
  if (status.ok() && plain) FUZZ_CHECK(out == *plain);
  if (!status.ok()) FUZZ_CHECK(!plain);  // the fast walk stops at the shortest key; the plain one goes on
  return 0;
}
