// The JSON reader's skip path against an independent checker and against
// the reader's own decoding calls. The input must be accepted exactly when it
// is one well-formed JSON value: by skip_value, as the value of a key the
// schema skips (inside `model` and at the top level) of an otherwise valid
// definition file, and by a full decoding, which also refuses nesting past
// the decoding limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/json_oracle.h"
#include "vocab-ir/hf_json.h"
#include "vocab-ir/json_reader.h"

namespace {

// Every value at the cursor through the decoding calls (booleans have none).
bool decode_value(vocab_ir::JsonReader& reader) {
  std::string_view text;
  vocab_ir::JsonNumber number;
  switch (reader.peek()) {
    case vocab_ir::JsonKind::Object: return reader.read_object([&](std::string_view) { return decode_value(reader); });
    case vocab_ir::JsonKind::Array: return reader.read_array([&](std::size_t) { return decode_value(reader); });
    case vocab_ir::JsonKind::String: return reader.read_string(text);
    case vocab_ir::JsonKind::Number: return reader.read_number(number);
    case vocab_ir::JsonKind::Null: return reader.read_null();
    case vocab_ir::JsonKind::Boolean: return reader.skip_value();
    default: return reader.fail_type("a value");
  }
}

bool reader_accepts(std::string_view value, bool decode) {
  vocab_ir::JsonReader reader(value);
  return (decode ? decode_value(reader) : reader.skip_value()) && reader.expect_end();
}

// Inputs that are no value can still close the surrounding object and leave
// a valid document of another shape (`1},"x":{`); the reader's verdict on
// those depends on the schema, so only documents that either hold the input
// as one value or are no JSON at all have a known answer.
void check_embedded(std::string_view value, bool is_value, std::string_view before, std::string_view after) {
  const std::string document = std::string(before) + std::string(value) + std::string(after);
  const fuzz::JsonVerdict as_document = fuzz::check_json_text(document).verdict;
  if (as_document == fuzz::JsonVerdict::TooDeep) return;
  const bool accepted = vocab_ir::parse_tokenizer_json(document).ok();
  if (is_value) FUZZ_CHECK(accepted);
  if (as_document == fuzz::JsonVerdict::Invalid) FUZZ_CHECK(!accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  if (!fuzz::is_valid_utf8(value)) return 0;  // the file reader refuses such files
  const fuzz::JsonCheck expected = fuzz::check_json_text(value);
  if (expected.verdict == fuzz::JsonVerdict::TooDeep) return 0;
  const bool is_value = expected.verdict == fuzz::JsonVerdict::Valid;
  FUZZ_CHECK(reader_accepts(value, false) == is_value);
  FUZZ_CHECK(reader_accepts(value, true) == (is_value && expected.depth <= vocab_ir::kMaxDecodedDepth));
  check_embedded(value, is_value, R"({"model":{"type":"BPE","vocab":{"a":0},"skipped":)", "}}");
  check_embedded(value, is_value, R"({"skipped":)", R"(,"model":{"type":"WordPiece","vocab":{}}})");
  return 0;
}
