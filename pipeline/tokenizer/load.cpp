#include "pipeline/tokenizer/load.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "pipeline/byte-alphabet/byte_alphabet.h"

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
// Keys only the newer layout has: the step the pre-tokenizers family reads
// beside `pre_tokenizer`, and the roles of special tokens (metadata).
constexpr std::array<std::string_view, 2> kNewerLayoutKeys = {"piece_normalizer", "role_to_token"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The layout the file declares: false for "1.0" (or no `version`), true for
// "2.0"; anything else is refused.
Result<bool> read_layout(const JsonDocument& document) {
  const JsonValue* version = definition::find_member(document.root, "version");
  if (version == nullptr) return false;
  if (version->type != JsonType::String) {
    return definition::value_error(document, *version, "expected the string \"1.0\" or \"2.0\"");
  }
  if (version->text != "1.0" && version->text != "2.0") return definition::value_error(document, *version, "unknown version");
  return version->text == "2.0";
}

Status check_roles(const JsonDocument& document, const JsonValue& roles) {
  if (roles.type == JsonType::Null) return Status::success();
  if (roles.type != JsonType::Object) {
    return definition::value_error(document, roles,
                                   "expected an object or null, found " + std::string(definition::type_name(roles.type)));
  }
  for (const definition::JsonMember& role : roles.members) {
    if (role.value.type != JsonType::String) return definition::value_error(document, role.value, "expected a string");
  }
  return Status::success();
}

Status check_top_level(const JsonDocument& document, bool newer_layout) {
  const JsonValue& root = document.root;
  for (const definition::JsonMember& member : root.members) {
    const bool newer_key = is_one_of(member.key, kNewerLayoutKeys);
    if (!is_one_of(member.key, kTopLevelKeys) && !(newer_layout && newer_key)) {
      return definition::value_error(document, member.value,
                                     newer_key ? "a key of the layout \"2.0\" only" : "unknown top-level key");
    }
    if (member.key == "version" || member.key == "added_tokens" || member.key == "model") continue;
    if (member.key == "role_to_token") {
      RUNEFORGE_CHECK(check_roles(document, member.value));
    } else if (member.value.type != JsonType::Null && member.value.type != JsonType::Object) {
      return definition::value_error(
          document, member.value, "expected an object or null, found " + std::string(definition::type_name(member.value.type)));
    }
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

// The ids of those added contents the model's own lookup misses but the
// file's vocabulary object spells: a byte-level model looks tokens up by
// their bytes, and a content with a character outside the byte alphabet
// has no such spelling, yet keeps the vocabulary's id.
vocab_ir::StringMap<std::uint32_t> spelled_ids(const JsonValue& model, const std::vector<DeclaredToken>& declarations,
                                               const Tokenizer& tokenizer) {
  vocab_ir::StringMap<std::uint32_t> ids;
  vocab_ir::StringMap<bool> wanted;
  for (const DeclaredToken& declared : declarations) {
    if (!models::token_to_id(tokenizer.model, declared.content)) wanted.insert_or_assign(declared.content, true);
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

Status add_tokens(const JsonDocument& document, const JsonValue& model, bool newer_layout, Tokenizer& tokenizer) {
  RUNEFORGE_TRY(std::vector<DeclaredToken> declarations,
                read_added_tokens(document, definition::find_member(document.root, "added_tokens"), newer_layout));
  const vocab_ir::StringMap<std::uint32_t> spelled =
      tokenizer.byte_level ? spelled_ids(model, declarations, tokenizer) : vocab_ir::StringMap<std::uint32_t>();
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
  RUNEFORGE_TRY(tokenizer.added, build_added_vocabulary(std::move(declarations), context));
  // Counted as the reference counts: an added token the model's lookup
  // misses (for a byte-level model, one not spelled in the byte alphabet)
  // is one more entry; normalized tokens sharing a normal form count once,
  // by the one with the lowest id.
  tokenizer.vocab_size_with_added = models::vocab_size(tokenizer.model);
  const AddedVocabulary& added = tokenizer.added;
  for (std::uint32_t i = 0; i < added.tokens.size(); ++i) {
    if (!is_listed(added, i)) continue;
    const AddedToken& token = added.tokens[i];
    const bool in_model = (!tokenizer.byte_level || byte_alphabet::spelled_in_alphabet(token.content)) &&
                          models::token_to_id(tokenizer.model, token.content).has_value();
    if (!in_model) ++tokenizer.vocab_size_with_added;
  }
  return Status::success();
}

}  // namespace

Result<std::unique_ptr<Tokenizer>> assemble(const JsonDocument& document) {
  if (document.root.type != JsonType::Object) {
    return definition::value_error(
        document, document.root, "a definition file is an object, found " + std::string(definition::type_name(document.root.type)));
  }
  RUNEFORGE_TRY(const bool newer_layout, read_layout(document));
  RUNEFORGE_CHECK(check_top_level(document, newer_layout));
  auto tokenizer = std::make_unique<Tokenizer>();
  const JsonValue& model = *definition::find_member(document.root, "model");
  if (const JsonValue* value = component(document, "normalizer")) {
    RUNEFORGE_TRY(normalizers::Normalizer normalizer, normalizers::decode_normalizer(document, *value));
    // No step (an empty Sequence): the text is its own normal form, no copy needed.
    if (!normalizer.steps.empty()) tokenizer->normalizer = std::move(normalizer);
  }
  const JsonValue* pre_tokenizer = component(document, "pre_tokenizer");
  const JsonValue absent;  // null: the family reads the file's other places too
  RUNEFORGE_TRY(tokenizer->pre_tokenizer,
                pre_tokenizers::decode_pre_tokenizer(document, pre_tokenizer != nullptr ? *pre_tokenizer : absent));
  RUNEFORGE_TRY(tokenizer->model, models::decode_model(document, model));
  tokenizer->byte_level = models::is_byte_level_bpe(tokenizer->model);
  RUNEFORGE_CHECK(add_tokens(document, model, newer_layout, *tokenizer));
  if (const JsonValue* value = component(document, "post_processor")) {
    RUNEFORGE_TRY(tokenizer->post_processor, post_processors::decode_post_processor(document, *value));
  }
  if (const JsonValue* value = component(document, "decoder")) {
    RUNEFORGE_TRY(tokenizer->decoder, decoders::decode_decoder(document, *value));
  }
  return tokenizer;
}

}  // namespace tokenizer
