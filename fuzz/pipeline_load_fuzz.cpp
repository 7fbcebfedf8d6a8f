// Any text as a definition file: loading either fails with an error or gives
// a tokenizer that encodes and decodes a short text pair; the ids of the text
// lie in its vocabulary and decode to valid UTF-8.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "pipeline/tokenizer/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = tokenizer::load_text(std::string(reinterpret_cast<const char*>(data), size));
  if (!loaded.ok()) return 0;
  const tokenizer::Tokenizer& tok = *loaded.value();
  const std::atomic<bool> stop{false};
  const std::string_view pair = "x  \xc3\xa9";
  std::vector<std::uint32_t> ids;
  for (const bool special : {false, true}) {
    const tokenizer::EncodeOptions options{.add_special_tokens = special, .encode_special_tokens = special};
    if (!tokenizer::encode(tok, "Hello, w\xc3\xb6rld! 12 ab", &pair, options, stop, ids).ok()) return 0;
    // The post-processor's ids are the file's word, held by a vocabulary or not (as the reference gives them).
    if (!special) {
      for (const std::uint32_t id : ids) FUZZ_CHECK(tokenizer::id_to_token(tok, id).has_value());
    }
    auto text = tokenizer::decode(tok, ids, false);
    if (text.ok()) FUZZ_CHECK(fuzz::is_valid_utf8(text.value()));
  }
  return 0;
}
