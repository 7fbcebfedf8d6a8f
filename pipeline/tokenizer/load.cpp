#include "pipeline/tokenizer/load.h"

#include <array>
#include <string_view>

#include "pipeline/tokenizer/byte_alphabet.h"

namespace tokenizer {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

constexpr std::array<std::string_view, 9> kTopLevelKeys = {
    "version", "truncation", "padding", "added_tokens", "normalizer", "pre_tokenizer", "model", "post_processor",
    "decoder"};

std::string_view component_type(const JsonValue& component) {
  const JsonValue* type = definition::find_member(component, "type");
  return type != nullptr && type->type == JsonType::String ? std::string_view(type->text) : std::string_view();
}

Status check_top_level(const JsonDocument& document) {
  const JsonValue& root = document.root;
  if (root.type != JsonType::Object) {
    return definition::value_error(document, root,
                                   "a definition file is an object, found " + std::string(definition::type_name(root.type)));
  }
  for (const definition::JsonMember& member : root.members) {
    bool known = false;
    for (const std::string_view key : kTopLevelKeys) known = known || member.key == key;
    if (!known) return definition::value_error(document, member.value, "unknown top-level key");
    if (member.key == "version" || member.key == "added_tokens" || member.key == "model") continue;
    if (member.value.type != JsonType::Null && member.value.type != JsonType::Object) {
      return definition::value_error(
          document, member.value, "expected an object or null, found " + std::string(definition::type_name(member.value.type)));
    }
  }
  if (const JsonValue* version = definition::find_member(root, "version")) {
    if (version->type != JsonType::String) {
      return definition::value_error(document, *version, "expected the string \"1.0\"");
    }
    if (version->text == "2.0") return definition::value_error(document, *version, "the layout \"2.0\" is not supported");
    if (version->text != "1.0") return definition::value_error(document, *version, "unknown version");
  }
  const JsonValue* model = definition::find_member(root, "model");
  if (model == nullptr) return definition::value_error(document, root, "a definition file needs `model`");
  if (model->type != JsonType::Object) {
    return definition::value_error(document, *model,
                                   "expected an object, found " + std::string(definition::type_name(model->type)));
  }
  return Status::success();
}

// The component `key` of the root, or nullptr when it is absent or null.
const JsonValue* component(const JsonDocument& document, std::string_view key) {
  const JsonValue* value = definition::find_member(document.root, key);
  return value == nullptr || value->type == JsonType::Null ? nullptr : value;
}

// The ByteLevel step of the pre-tokenizer (alone or in its Sequence), if any.
const JsonValue* byte_level_step(const JsonValue* pre_tokenizer) {
  if (pre_tokenizer == nullptr) return nullptr;
  if (component_type(*pre_tokenizer) == "ByteLevel") return pre_tokenizer;
  if (component_type(*pre_tokenizer) != "Sequence") return nullptr;
  const JsonValue* steps = definition::find_member(*pre_tokenizer, "pretokenizers");
  if (steps == nullptr) return nullptr;
  for (const JsonValue& step : steps->items) {
    if (component_type(step) == "ByteLevel") return &step;
  }
  return nullptr;
}

// The model kind as the reference infers an absent `type`.
std::string_view model_kind(const JsonValue& model) {
  if (const std::string_view type = component_type(model); !type.empty()) return type;
  if (definition::find_member(model, "merges") != nullptr) return "BPE";
  if (definition::find_member(model, "continuing_subword_prefix") != nullptr) return "WordPiece";
  const JsonValue* vocab = definition::find_member(model, "vocab");
  return vocab != nullptr && vocab->type == JsonType::Array ? "Unigram" : "WordLevel";
}

// The ids of those added contents the model's own lookup misses but the
// file's vocabulary object spells: a byte-level model looks tokens up by
// their bytes, and a content with a character outside the byte alphabet
// has no such spelling, yet keeps the vocabulary's id.
vocab_ir::StringMap<std::uint32_t> spelled_ids(const JsonValue& model, const std::vector<AddedTokenSpec>& specs,
                                               const Tokenizer& tokenizer) {
  vocab_ir::StringMap<std::uint32_t> ids;
  vocab_ir::StringMap<bool> wanted;
  for (const AddedTokenSpec& spec : specs) {
    if (!models::token_to_id(tokenizer.model, spec.content)) wanted.insert_or_assign(spec.content, true);
  }
  const JsonValue* vocab = definition::find_member(model, "vocab");
  if (wanted.empty() || vocab == nullptr) return ids;
  for (const definition::JsonMember& member : vocab->members) {
    if (!wanted.contains(member.key) || member.value.type != JsonType::Number || !member.value.integral) continue;
    const std::uint64_t id = std::strtoull(member.value.text.c_str(), nullptr, 10);
    if (id <= 0xffffffffu) ids.insert_or_assign(member.key, static_cast<std::uint32_t>(id));
  }
  return ids;
}

Status add_tokens(const JsonDocument& document, const JsonValue& model, Tokenizer& tokenizer) {
  RUNEFORGE_TRY(std::vector<AddedTokenSpec> specs,
                read_added_tokens(document, definition::find_member(document.root, "added_tokens")));
  const vocab_ir::StringMap<std::uint32_t> spelled =
      tokenizer.byte_level ? spelled_ids(model, specs, tokenizer) : vocab_ir::StringMap<std::uint32_t>();
  AddedTokenContext context;
  context.model_vocab_size = models::vocab_size(tokenizer.model);
  context.model_id = [&](std::string_view content) -> std::optional<std::uint32_t> {
    if (const auto id = models::token_to_id(tokenizer.model, content)) return id;
    const auto found = spelled.find(content);
    if (found == spelled.end()) return std::nullopt;
    return found->second;
  };
  context.normalize = [&](std::string_view content, std::string& out) -> Status {
    if (!tokenizer.normalizer) {
      out.append(content);
      return Status::success();
    }
    return normalizers::normalize(*tokenizer.normalizer, content, out);
  };
  RUNEFORGE_TRY(tokenizer.added, build_added_vocabulary(std::move(specs), context));
  // Counted as the reference counts: an added token the model's lookup
  // misses (for a byte-level model, one not spelled in the byte alphabet)
  // is one more entry.
  tokenizer.vocab_size_with_added = models::vocab_size(tokenizer.model);
  for (const AddedToken& token : tokenizer.added.tokens) {
    const bool in_model = (!tokenizer.byte_level || spelled_in_alphabet(token.content)) &&
                          models::token_to_id(tokenizer.model, token.content).has_value();
    if (!in_model) ++tokenizer.vocab_size_with_added;
  }
  return Status::success();
}

}  // namespace

Result<std::unique_ptr<Tokenizer>> assemble(const JsonDocument& document) {
  RUNEFORGE_CHECK(check_top_level(document));
  auto tokenizer = std::make_unique<Tokenizer>();
  const JsonValue& model = *definition::find_member(document.root, "model");
  if (const JsonValue* value = component(document, "normalizer")) {
    RUNEFORGE_TRY(normalizers::Normalizer normalizer, normalizers::decode_normalizer(document, *value));
    // No step (an empty Sequence): the text is its own normal form, no copy needed.
    if (!normalizer.steps.empty()) tokenizer->normalizer = std::move(normalizer);
  }
  const JsonValue* pre_tokenizer = component(document, "pre_tokenizer");
  if (const JsonValue* step = byte_level_step(pre_tokenizer); step != nullptr && model_kind(model) != "BPE") {
    return definition::value_error(document, *step, "a ByteLevel pre-tokenizer needs a BPE model");
  }
  const JsonValue absent;  // null: the family reads the file's other places too
  RUNEFORGE_TRY(tokenizer->pre_tokenizer,
                pre_tokenizers::decode_pre_tokenizer(document, pre_tokenizer != nullptr ? *pre_tokenizer : absent));
  tokenizer->byte_level = tokenizer->pre_tokenizer.byte_level;
  RUNEFORGE_TRY(tokenizer->model, models::decode_model(document, model));
  RUNEFORGE_CHECK(add_tokens(document, model, *tokenizer));
  if (const JsonValue* value = component(document, "post_processor")) {
    RUNEFORGE_TRY(tokenizer->post_processor, post_processors::decode_post_processor(document, *value));
  }
  if (const JsonValue* value = component(document, "decoder")) {
    RUNEFORGE_TRY(tokenizer->decoder, decoders::decode_decoder(document, *value));
  }
  return tokenizer;
}

}  // namespace tokenizer
