// Any text through the whole pipeline of a few small definitions (see
// pipeline_definitions.h): encoding succeeds, is deterministic, gives ids of
// the vocabulary, and encode_batch over threads gives what encode gives.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/pipeline_definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tokenizer::Tokenizer& tok = fuzz::pipeline_definition(data[0]);
  // The first byte serves twice: 0xC2 sets both flags and, as 194 % 3 = 2, picks the Unigram
  // definition.
  const bool special = (data[0] & 0x80) != 0;
  const tokenizer::EncodeOptions options{.add_special_tokens = special, .encode_special_tokens = (data[0] & 0x40) != 0};
  const std::string text = fuzz::to_valid_utf8({reinterpret_cast<const char*>(data) + 1, size - 1});
  // Stays false throughout, so a failed encode below cannot be put down to a requested stop.
  const std::atomic<bool> stop{false};
  std::vector<std::uint32_t> ids;
  FUZZ_CHECK(tokenizer::encode(tok, text, nullptr, options, stop, ids).ok());
  for (const std::uint32_t id : ids) FUZZ_CHECK(tokenizer::id_to_token(tok, id).has_value());
  // The same text on both sides of a different one shows whether a result depends on its place in
  // the batch.
  const std::string_view texts[] = {text, "ab", text};
  std::vector<std::uint32_t> batch;
  std::vector<std::size_t> offsets;
  FUZZ_CHECK(tokenizer::encode_batch(tok, texts, options, 2, stop, batch, offsets).ok());
  // Text i owns the ids from offsets[i] up to offsets[i + 1]. With 5 ids for the text and 1 for
  // ab, the offsets are 0, 5, 6, 11.
  FUZZ_CHECK(offsets.size() == 4 && offsets[1] == ids.size() && offsets[3] - offsets[2] == ids.size());
  FUZZ_CHECK(std::equal(ids.begin(), ids.end(), batch.begin()));
  FUZZ_CHECK(std::equal(ids.begin(), ids.end(), batch.begin() + static_cast<std::ptrdiff_t>(offsets[2])));
  auto decoded = tokenizer::decode(tok, ids, !special);
  FUZZ_CHECK(decoded.ok() && fuzz::is_valid_utf8(decoded.value()));
  return 0;
}
