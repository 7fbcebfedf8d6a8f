/*
 * Accepts one normalizer value, a Sequence whose list of steps is empty, and refuses every other
 * with an error tied to that value; normalizing then copies the text through.
 */
#include "pipeline/tokenizer/stand_ins.h"

namespace tokenizer::stand_in {
namespace {

runeforge::ErrorChain not_built(const definition::JsonDocument& document, const definition::JsonValue& value) {
  return definition::value_error(document, value, "this component is not supported yet");
}

}  // namespace

namespace normalizers {
// An empty Sequence alone: it leaves the text as it is.
runeforge::Result<Normalizer> decode_normalizer(const definition::JsonDocument& document,
                                                const definition::JsonValue& value) {
  const definition::JsonValue* type = definition::find_member(value, "type");
  const definition::JsonValue* steps = definition::find_member(value, "normalizers");
  // Either key may be absent, so both pointers are tested before use. A single step in the list is
  // enough for refusal.
  if (type != nullptr && type->text == "Sequence" && steps != nullptr && steps->type == definition::JsonType::Array &&
      steps->items.empty()) {
    return Normalizer{};
  }
  return not_built(document, value);
}
runeforge::Status normalize(const Normalizer&, std::string_view text, std::string& out) {
  // Appends, so whatever out already holds stays in front of the text.
  out.append(text);
  return runeforge::Status::success();
}
}  // namespace normalizers

}  // namespace tokenizer::stand_in
