/*
 * Turns a JSON list of added tokens into a vocabulary that can be searched by text and by id.
 * Reading comes first and only validates entries into declarations; building then settles ids and
 * repeats, sorts the tokens by id and indexes them. The matchers and form lookups hold positions
 * in `tokens`, not ids, so the list must be final before it is indexed, and reordering it later
 * would break them. The queries at the end rely on that ascending order.
 */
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

// Looks the key up before reading it, because `read_bool` is given a default and a missing flag
// must be an error here.
runeforge::Status read_flag(const JsonDocument& document, const JsonValue& entry, std::string_view key, bool& out) {
  const JsonValue* value = definition::find_member(entry, key);
  if (value == nullptr) {
    return definition::value_error(document, entry, "an added token needs `" + std::string(key) + "`");
  }
  RUNEFORGE_TRY(out, definition::read_bool(document, entry, key, false));
  return runeforge::Status::success();
}

Result<DeclaredToken> read_entry(const JsonDocument& document, const JsonValue& entry, bool newer_layout) {
  if (entry.type != JsonType::Object) {
    return definition::value_error(document, entry,
                                   "an added token must be an object, found " + std::string(definition::type_name(entry.type)));
  }
  const JsonValue* id = definition::find_member(entry, "id");
  if (id == nullptr) return definition::value_error(document, entry, "an added token needs `id`");
  RUNEFORGE_TRY(std::uint64_t declared_id, definition::read_uint(document, entry, "id", 0));
  // The id is read as 64 bits so that 4294967296 is refused instead of wrapping to 0. It is only
  // checked, not stored in the declaration: `build_added_vocabulary` works out ids itself.
  if (declared_id > 0xffffffffu) return definition::value_error(document, *id, "an added token id must fit 32 bits");
  if (definition::find_member(entry, "content") == nullptr) {
    return definition::value_error(document, entry, "an added token needs `content`");
  }
  DeclaredToken declared;
  RUNEFORGE_TRY(declared.content, definition::read_string(document, entry, "content", std::string()));
  RUNEFORGE_CHECK(read_flag(document, entry, "single_word", declared.flags.single_word));
  RUNEFORGE_CHECK(read_flag(document, entry, "lstrip", declared.flags.lstrip));
  RUNEFORGE_CHECK(read_flag(document, entry, "rstrip", declared.flags.rstrip));
  RUNEFORGE_CHECK(read_flag(document, entry, "normalized", declared.flags.normalized));
  RUNEFORGE_CHECK(read_flag(document, entry, "special", declared.flags.special));
  if (newer_layout) {
    RUNEFORGE_CHECK(read_flag(document, entry, "control", declared.flags.control));
  } else {
    // The older layout may leave `control` out, which then means false.
    RUNEFORGE_TRY(declared.flags.control, definition::read_bool(document, entry, "control", false));
  }
  return declared;
}

// Both matchers and both lookups from the final token list. Among normalized
// tokens sharing one normal form the lowest id wins, so they go in by
// descending id (later values replace earlier ones).
void index_tokens(AddedVocabulary& vocabulary) {
  std::vector<std::pair<std::string_view, std::uint32_t>> raw;
  std::vector<std::pair<std::string_view, std::uint32_t>> normalized;
  // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty list is
  // skipped without the unsigned index wrapping.
  for (std::uint32_t i = static_cast<std::uint32_t>(vocabulary.tokens.size()); i-- > 0;) {
    const AddedToken& token = vocabulary.tokens[i];
    (token.flags.normalized ? normalized : raw).emplace_back(token.form, i);
    (token.flags.normalized ? vocabulary.normal_forms : vocabulary.raw_forms).insert_or_assign(token.form, i);
  }
  vocabulary.raw_matcher = build_token_matcher(raw);
  vocabulary.normalized_matcher = build_token_matcher(normalized);
  // The tokens are in ascending order, so the first has the lowest id. `find_added_token` uses it
  // to turn away smaller ids without a search.
  if (!vocabulary.tokens.empty()) vocabulary.min_id = vocabulary.tokens.front().id;
}

}  // namespace

Result<std::vector<DeclaredToken>> read_added_tokens(const JsonDocument& document, const JsonValue* value,
                                                      bool newer_layout) {
  std::vector<DeclaredToken> declarations;
  // An absent list is valid and gives no declarations.
  if (value == nullptr) return declarations;
  if (value->type != JsonType::Array) {
    return definition::value_error(document, *value,
                                   "expected an array, found " + std::string(definition::type_name(value->type)));
  }
  declarations.reserve(value->items.size());
  for (const JsonValue& entry : value->items) {
    RUNEFORGE_TRY(DeclaredToken declared, read_entry(document, entry, newer_layout));
    declarations.push_back(std::move(declared));
  }
  return declarations;
}

// Takes each id from the first source that has one: an earlier declaration with the same content,
// the model's vocabulary, then a counter starting at the model's size. With a model of 100 entries
// where "a" is 5, declaring "a", "<x>", "<y>" gives 5, 100 and 101. The order of declarations
// therefore decides the new ids.
Result<AddedVocabulary> build_added_vocabulary(std::vector<DeclaredToken> declarations, const AddedTokenContext& context) {
  struct Entry {
    AddedTokenFlags flags;
    std::string content;
    std::string form;
  };
  std::map<std::uint32_t, Entry> entries;  // ordered: the final list is by ascending id
  vocab_ir::StringMap<std::uint32_t> seen;
  std::uint64_t next_id = context.model_vocab_size;
  for (DeclaredToken& declared : declarations) {
    // Skipped before the counter is touched, so an empty token uses up no id.
    if (declared.content.empty()) continue;
    std::string form;
    if (declared.flags.normalized) {
      RUNEFORGE_CHECK(context.normalize(declared.content, form));
    } else {
      form = declared.content;
    }
    std::optional<std::uint32_t> existing;
    if (const auto found = seen.find(declared.content); found != seen.end()) {
      existing = found->second;
    } else {
      existing = context.model_id(declared.content);
    }
    if (existing) {
      const auto entry = entries.find(*existing);
      // An exact repeat changes nothing. A repeat with other flags goes on and replaces the entry
      // under the same id, so the last declaration's flags win.
      if (entry != entries.end() && entry->second.flags == declared.flags) continue;
    }
    // The counter advances only when no id exists, which keeps new ids consecutive across repeats.
    const std::uint32_t id = existing ? *existing : runeforge::narrow_index(next_id++);
    // Must come before the next statement, which moves `content` away.
    seen.insert_or_assign(declared.content, id);
    entries.insert_or_assign(id, Entry{declared.flags, std::move(declared.content), std::move(form)});
  }
  AddedVocabulary vocabulary;
  vocabulary.tokens.reserve(entries.size());
  for (auto& [id, entry] : entries) {
    vocabulary.tokens.push_back(AddedToken{id, entry.flags, std::move(entry.content), std::move(entry.form)});
  }
  index_tokens(vocabulary);
  return vocabulary;
}

// Binary search over the ascending ids; null when the id is not an added token, including when
// there are none. The pointer refers into `tokens` and lasts only while that vector is unchanged.
const AddedToken* find_added_token(const AddedVocabulary& vocabulary, std::uint32_t id) {
  if (id < vocabulary.min_id) return nullptr;
  const auto it = std::lower_bound(vocabulary.tokens.begin(), vocabulary.tokens.end(), id,
                                   [](const AddedToken& token, std::uint32_t wanted) { return token.id < wanted; });
  return it != vocabulary.tokens.end() && it->id == id ? &*it : nullptr;
}

// Takes a position in `tokens`, not an id. Among normalized tokens with one normal form only the
// one `normal_forms` points to is listed: if positions 2 and 5 both normalize to "hi", 2 is listed
// and 5 is not.
bool is_listed(const AddedVocabulary& vocabulary, std::uint32_t index) {
  const AddedToken& token = vocabulary.tokens[index];
  if (!token.flags.normalized) return true;
  const auto first = vocabulary.normal_forms.find(token.form);
  return first == vocabulary.normal_forms.end() || first->second == index;
}

// Compares with each token's form, not its declared content: a normalized token "Hi" whose form is
// "hi" is found here by "hi". A raw token wins over a normalized one with the same form.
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
