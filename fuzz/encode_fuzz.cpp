// A small tokenizer decoded from the front of the input (see
// fuzzed_vocabulary.h), built directly as a VocabIr, then the rest of the
// input, made valid UTF-8, split in two at a fuzzed character boundary and
// encoded with a space between the parts. Encoding must be deterministic, may only return
// ids of the vocabulary, and must treat the two parts independently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzzed_vocabulary.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"

namespace {

using Encoded = runeforge::Result<std::vector<std::uint32_t>>;

bool is_vocabulary_id(const vocab_ir::VocabIr& ir, std::uint32_t id) {
  for (const auto& entry : ir.vocab) {
    if (entry.second == id) return true;
  }
  return false;
}

bool same_result(const Encoded& a, const Encoded& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().render() == b.error().render();
}

// Words are encoded independently: text joined at a space encodes as the
// concatenation of its two parts, or fails with the first part's error.
void check_concatenation(const walker::Tokenizer& tokenizer, std::string_view left, std::string_view right,
                         const Encoded& joined) {
  const Encoded first = walker::encode(tokenizer, left);
  const Encoded second = walker::encode(tokenizer, right);
  if (!first.ok() || !second.ok()) {
    FUZZ_CHECK(same_result(joined, first.ok() ? second : first));
    return;
  }
  std::vector<std::uint32_t> ids = first.value();
  ids.insert(ids.end(), second.value().begin(), second.value().end());
  FUZZ_CHECK(joined.ok() && joined.value() == ids);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  vocab_ir::VocabIr ir = fuzz::decode_vocabulary(in);
  const std::uint8_t cut = in.byte();
  const std::string text = fuzz::to_valid_utf8(in.rest());
  const walker::Tokenizer tokenizer = walker::compile_tokenizer(std::move(ir));
  const std::string_view left = fuzz::cut_at_character(text, cut);
  const std::string joined = std::string(left) + " " + text.substr(left.size());
  const Encoded result = walker::encode(tokenizer, joined);
  FUZZ_CHECK(same_result(result, walker::encode(tokenizer, joined)));
  if (result.ok()) {
    for (const std::uint32_t id : result.value()) FUZZ_CHECK(is_vocabulary_id(tokenizer.ir, id));
  }
  check_concatenation(tokenizer, left, std::string_view(text).substr(left.size()), result);
  return 0;
}
