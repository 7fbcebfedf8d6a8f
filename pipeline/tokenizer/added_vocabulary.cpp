#include "pipeline/tokenizer/added_vocabulary.h"

#include <algorithm>
#include <map>
#include <utility>

namespace tokenizer {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using runeforge::Result;

runeforge::Status read_flag(const JsonDocument& document, const JsonValue& entry, std::string_view key, bool& out) {
  const JsonValue* value = definition::find_member(entry, key);
  if (value == nullptr) {
    return definition::value_error(document, entry, "an added token needs `" + std::string(key) + "`");
  }
  RUNEFORGE_TRY(out, definition::read_bool(document, entry, key, false));
  return runeforge::Status::success();
}

Result<AddedTokenSpec> read_entry(const JsonDocument& document, const JsonValue& entry, bool newer_layout) {
  if (entry.type != JsonType::Object) {
    return definition::value_error(document, entry,
                                   "an added token must be an object, found " + std::string(definition::type_name(entry.type)));
  }
  const JsonValue* id = definition::find_member(entry, "id");
  if (id == nullptr) return definition::value_error(document, entry, "an added token needs `id`");
  RUNEFORGE_TRY(std::uint64_t declared_id, definition::read_uint(document, entry, "id", 0));
  if (declared_id > 0xffffffffu) return definition::value_error(document, *id, "an added token id must fit 32 bits");
  if (definition::find_member(entry, "content") == nullptr) {
    return definition::value_error(document, entry, "an added token needs `content`");
  }
  AddedTokenSpec spec;
  RUNEFORGE_TRY(spec.content, definition::read_string(document, entry, "content", std::string()));
  RUNEFORGE_CHECK(read_flag(document, entry, "single_word", spec.flags.single_word));
  RUNEFORGE_CHECK(read_flag(document, entry, "lstrip", spec.flags.lstrip));
  RUNEFORGE_CHECK(read_flag(document, entry, "rstrip", spec.flags.rstrip));
  RUNEFORGE_CHECK(read_flag(document, entry, "normalized", spec.flags.normalized));
  RUNEFORGE_CHECK(read_flag(document, entry, "special", spec.flags.special));
  if (newer_layout) {
    RUNEFORGE_CHECK(read_flag(document, entry, "control", spec.flags.control));
  } else {
    RUNEFORGE_TRY(spec.flags.control, definition::read_bool(document, entry, "control", false));
  }
  return spec;
}

// Both matchers and both lookups from the final token list. Among normalized
// tokens sharing one normal form the lowest id wins, so they go in by
// descending id (later values replace earlier ones).
void index_tokens(AddedVocabulary& vocabulary) {
  std::vector<std::pair<std::string_view, std::uint32_t>> raw;
  std::vector<std::pair<std::string_view, std::uint32_t>> normalized;
  for (std::uint32_t i = static_cast<std::uint32_t>(vocabulary.tokens.size()); i-- > 0;) {
    const AddedToken& token = vocabulary.tokens[i];
    (token.flags.normalized ? normalized : raw).emplace_back(token.form, i);
    (token.flags.normalized ? vocabulary.normal_forms : vocabulary.raw_forms).insert_or_assign(token.form, i);
  }
  vocabulary.raw_matcher = build_token_matcher(raw);
  vocabulary.normalized_matcher = build_token_matcher(normalized);
  if (!vocabulary.tokens.empty()) vocabulary.min_id = vocabulary.tokens.front().id;
}

}  // namespace

Result<std::vector<AddedTokenSpec>> read_added_tokens(const JsonDocument& document, const JsonValue* value,
                                                      bool newer_layout) {
  std::vector<AddedTokenSpec> specs;
  if (value == nullptr) return specs;
  if (value->type != JsonType::Array) {
    return definition::value_error(document, *value,
                                   "expected an array, found " + std::string(definition::type_name(value->type)));
  }
  specs.reserve(value->items.size());
  for (const JsonValue& entry : value->items) {
    RUNEFORGE_TRY(AddedTokenSpec spec, read_entry(document, entry, newer_layout));
    specs.push_back(std::move(spec));
  }
  return specs;
}

Result<AddedVocabulary> build_added_vocabulary(std::vector<AddedTokenSpec> specs, const AddedTokenContext& context) {
  struct Entry {
    AddedTokenFlags flags;
    std::string content;
    std::string form;
  };
  std::map<std::uint32_t, Entry> entries;  // ordered: the final list is by ascending id
  vocab_ir::StringMap<std::uint32_t> seen;
  std::uint64_t next_id = context.model_vocab_size;
  for (AddedTokenSpec& spec : specs) {
    if (spec.content.empty()) continue;
    std::string form;
    if (spec.flags.normalized) {
      RUNEFORGE_CHECK(context.normalize(spec.content, form));
    } else {
      form = spec.content;
    }
    std::optional<std::uint32_t> existing;
    if (const auto found = seen.find(spec.content); found != seen.end()) {
      existing = found->second;
    } else {
      existing = context.model_id(spec.content);
    }
    if (existing) {
      const auto entry = entries.find(*existing);
      if (entry != entries.end() && entry->second.flags == spec.flags) continue;
    }
    const std::uint32_t id = existing ? *existing : runeforge::narrow_index(next_id++);
    seen.insert_or_assign(spec.content, id);
    entries.insert_or_assign(id, Entry{spec.flags, std::move(spec.content), std::move(form)});
  }
  AddedVocabulary vocabulary;
  vocabulary.tokens.reserve(entries.size());
  for (auto& [id, entry] : entries) {
    vocabulary.tokens.push_back(AddedToken{id, entry.flags, std::move(entry.content), std::move(entry.form)});
  }
  index_tokens(vocabulary);
  return vocabulary;
}

const AddedToken* find_added_token(const AddedVocabulary& vocabulary, std::uint32_t id) {
  if (id < vocabulary.min_id) return nullptr;
  const auto it = std::lower_bound(vocabulary.tokens.begin(), vocabulary.tokens.end(), id,
                                   [](const AddedToken& token, std::uint32_t wanted) { return token.id < wanted; });
  return it != vocabulary.tokens.end() && it->id == id ? &*it : nullptr;
}

bool is_listed(const AddedVocabulary& vocabulary, std::uint32_t index) {
  const AddedToken& token = vocabulary.tokens[index];
  if (!token.flags.normalized) return true;
  const auto first = vocabulary.normal_forms.find(token.form);
  return first == vocabulary.normal_forms.end() || first->second == index;
}

std::optional<std::uint32_t> added_token_id(const AddedVocabulary& vocabulary, std::string_view token) {
  if (const auto raw = vocabulary.raw_forms.find(token); raw != vocabulary.raw_forms.end()) {
    return vocabulary.tokens[raw->second].id;
  }
  if (const auto normal = vocabulary.normal_forms.find(token); normal != vocabulary.normal_forms.end()) {
    return vocabulary.tokens[normal->second].id;
  }
  return std::nullopt;
}

}  // namespace tokenizer
