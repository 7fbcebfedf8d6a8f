#include "pipeline/tokenizer/stand_ins.h"

namespace tokenizer::stand_in {
namespace {

runeforge::ErrorChain not_built(const definition::JsonDocument& document, const definition::JsonValue& value) {
  return definition::value_error(document, value, "this component is not supported yet");
}

}  // namespace

namespace normalizers {
runeforge::Result<Normalizer> decode_normalizer(const definition::JsonDocument& document,
                                                const definition::JsonValue& value) {
  return not_built(document, value);
}
runeforge::Status normalize(const Normalizer&, std::string_view text, std::string& out) {
  out.append(text);
  return runeforge::Status::success();
}
}  // namespace normalizers

}  // namespace tokenizer::stand_in
