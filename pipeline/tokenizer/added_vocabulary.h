// The added tokens of a definition file: their ids, their flags, and the
// two matchers that cut them out of text (one over the raw text for tokens
// declared `normalized: false`, one over normalized text for the others).
//
// Ids are given as the reference gives them, not as the file declares them:
// in file order, a token whose content the model's vocabulary holds takes
// the model's id; any other takes the next id from the model's vocabulary
// size up. A repeated content keeps its first id; the entry given later
// replaces the flags (an identical repeat changes nothing). Empty contents
// are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/tokenizer/token_matcher.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer {

struct AddedTokenFlags {
  bool special = false;
  bool normalized = true;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool control = false;
  bool operator==(const AddedTokenFlags&) const = default;
};

// One entry of the file's `added_tokens`, as declared.
struct DeclaredToken {
  std::string content;
  AddedTokenFlags flags;
};

struct AddedToken {
  std::uint32_t id;
  AddedTokenFlags flags;
  std::string content;  // as declared
  std::string form;     // what is matched and what decoding writes: the normal form when `normalized`
};

struct AddedVocabulary {
  std::vector<AddedToken> tokens;                    // ascending id
  vocab_ir::StringMap<std::uint32_t> raw_forms;      // form of a raw token -> index in tokens
  vocab_ir::StringMap<std::uint32_t> normal_forms;   // form of a normalized token -> index (lowest id)
  TokenMatcher raw_matcher;                          // values: indices in tokens
  TokenMatcher normalized_matcher;
  std::uint32_t min_id = 0xffffffffu;                // lowest id of an added token
};

// The file's `added_tokens` value (absent: none; null is refused, as the
// reference refuses it). Every entry is an object with `id` (an integer,
// unused), `content`, and the booleans `single_word`, `lstrip`, `rstrip`,
// `normalized`, `special`; `control` may be absent (false) unless
// `newer_layout`, whose files always state it. Errors name the entry and the
// field.
runeforge::Result<std::vector<DeclaredToken>> read_added_tokens(const definition::JsonDocument& document,
                                                                 const definition::JsonValue* value, bool newer_layout);

// Lookups the build needs from the rest of the tokenizer.
struct AddedTokenContext {
  std::size_t model_vocab_size;
  // The model id of a token as the file's vocabulary spells it.
  std::function<std::optional<std::uint32_t>(std::string_view)> model_id;
  // Appends the normal form of a token's content (the file's normalizer).
  std::function<runeforge::Status(std::string_view, std::string&)> normalize;
};

runeforge::Result<AddedVocabulary> build_added_vocabulary(std::vector<DeclaredToken> declarations,
                                                          const AddedTokenContext& context);

// The added token with id `id`, or nullptr.
const AddedToken* find_added_token(const AddedVocabulary& vocabulary, std::uint32_t id);

// Whether tokens[index] is an entry of the vocabulary's listing and count:
// every raw token, and among normalized tokens sharing a normal form only
// the one with the lowest id, as the reference keeps one entry per form.
bool is_listed(const AddedVocabulary& vocabulary, std::uint32_t index);

// The id of the raw token spelled `token`, else of the normalized token whose
// normal form is `token`, else nothing.
std::optional<std::uint32_t> added_token_id(const AddedVocabulary& vocabulary, std::string_view token);

}  // namespace tokenizer
