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

namespace pre_tokenizers {
runeforge::Result<PreTokenizer> decode_pre_tokenizer(const definition::JsonDocument& document,
                                                     const definition::JsonValue& value) {
  return not_built(document, value);
}
runeforge::Status pre_tokenize(const PreTokenizer&, std::string_view segment, bool, Pieces& out) {
  out.bytes.append(segment);
  out.ends.push_back(static_cast<std::uint32_t>(out.bytes.size()));
  return runeforge::Status::success();
}
}  // namespace pre_tokenizers

namespace models {
runeforge::Result<Model> decode_model(const definition::JsonDocument& document, const definition::JsonValue& value) {
  const definition::JsonValue* vocab = definition::find_member(value, "vocab");
  if (vocab == nullptr || vocab->type != definition::JsonType::Object) return not_built(document, value);
  Model model;
  for (const definition::JsonMember& member : vocab->members) {
    RUNEFORGE_TRY(std::uint64_t id, definition::read_uint(document, *vocab, member.key, 0));
    if (id > 0xffffff) return not_built(document, member.value);
    model.ids.insert_or_assign(member.key, static_cast<std::uint32_t>(id));
    if (model.tokens.size() <= id) model.tokens.resize(id + 1);
    model.tokens[id] = member.key;
  }
  RUNEFORGE_TRY(std::string unk, definition::read_string(document, value, "unk_token", std::string()));
  model.unk = token_to_id(model, unk);
  return model;
}
runeforge::Status encode_piece(const Model& model, std::string_view piece, Scratch&, std::vector<std::uint32_t>& ids) {
  if (const auto id = token_to_id(model, piece)) {
    ids.push_back(*id);
  } else if (model.unk) {
    ids.push_back(*model.unk);
  }
  return runeforge::Status::success();
}
std::optional<std::uint32_t> token_to_id(const Model& model, std::string_view token) {
  const auto found = model.ids.find(token);
  if (found == model.ids.end()) return std::nullopt;
  return found->second;
}
std::optional<std::string_view> id_to_token(const Model& model, std::uint32_t id) {
  if (id >= model.tokens.size()) return std::nullopt;
  return model.tokens[id];
}
std::size_t vocab_size(const Model& model) { return model.ids.size(); }
}  // namespace models

}  // namespace tokenizer::stand_in
