// Arbitrary ids (in and past the vocabulary) decoded by the small
// definitions of pipeline_definitions.h: decoding succeeds, with and without
// special tokens, and gives valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/pipeline_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tokenizer::Tokenizer& tok = fuzz::pipeline_definition(data[0]);
  // Mostly small ids, so that the vocabulary's tokens meet; now and then any id.
  std::vector<std::uint32_t> ids;
  for (std::size_t at = 1; at < size; ++at) {
    std::uint32_t id = data[at] & 0x1f;
    if (data[at] >= 0xf0 && at + 4 < size) {
      id = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16 | static_cast<std::uint32_t>(data[at + 4]) << 24;
      at += 4;
    }
    ids.push_back(id);
  }
  for (const bool skip : {false, true}) {
    auto text = tokenizer::decode(tok, ids, skip);
    FUZZ_CHECK(text.ok() && fuzz::is_valid_utf8(text.value()));
  }
  return 0;
}
