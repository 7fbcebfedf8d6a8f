// The JSON reader's skip path against an independent checker: the input,
// placed as the value of a key the schema skips (inside `model` and at the
// top level) of an otherwise valid definition file, must be accepted exactly
// when it is one well-formed JSON value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/json_oracle.h"
#include "vocab-ir/hf_json.h"

namespace {

// Inputs that are no value can still close the surrounding object and leave
// a valid document of another shape (`1},"x":{`); the reader's verdict on
// those depends on the schema, so only documents that either hold the input
// as one value or are no JSON at all have a known answer.
void check_embedded(std::string_view value, std::string_view before, std::string_view after) {
  const std::string document = std::string(before) + std::string(value) + std::string(after);
  const fuzz::JsonVerdict as_value = fuzz::check_json_text(value);
  const fuzz::JsonVerdict as_document = fuzz::check_json_text(document);
  if (as_value == fuzz::JsonVerdict::TooDeep || as_document == fuzz::JsonVerdict::TooDeep) return;
  const bool accepted = vocab_ir::parse_tokenizer_json(document).ok();
  if (as_value == fuzz::JsonVerdict::Valid) FUZZ_CHECK(accepted);
  if (as_document == fuzz::JsonVerdict::Invalid) FUZZ_CHECK(!accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  if (!fuzz::is_valid_utf8(value)) return 0;  // the file reader refuses such files
  check_embedded(value, R"({"model":{"type":"BPE","vocab":{"a":0},"skipped":)", "}}");
  check_embedded(value, R"({"skipped":)", R"(,"model":{"type":"WordPiece","vocab":{}}})");
  return 0;
}
