/*
 * Turns a WordLevel model's JSON definition into a vocabulary, the unknown token's id and an
 * id-to-entry index, then encodes each piece with one lookup of the whole piece. The unknown id is
 * resolved during decoding, so the fallback in encoding needs no second lookup.
 */
#include "pipeline/models/wordlevel.h"

#include <string>
#include <utility>

#include "pipeline/models/model_fields.h"

namespace models {

runeforge::Result<WordLevel> decode_wordlevel(const definition::JsonDocument& document,
                                              const definition::JsonValue& json) {
  RUNEFORGE_CHECK(refuse_unknown_keys(document, json, "a WordLevel model", {"type", "vocab", "unk_token"}));
  WordLevel model;
  RUNEFORGE_TRY(model.vocab, read_vocab_object(document, json, "a WordLevel model"));
  RUNEFORGE_TRY(const std::optional<std::string> unk_token, read_optional_string(document, json, "unk_token"));
  if (!unk_token) return definition::value_error(document, json, "a WordLevel model needs a string `unk_token`");
  // An `unk_token` that is no vocabulary entry is accepted here: `unk_id` stays empty, and
  // encoding fails only once a piece is missing too.
  model.unk_id = find_id(model.vocab, *unk_token);
  model.entry_of_id = IdIndex(model.vocab);
  return model;
}

runeforge::Status wordlevel_encode(const WordLevel& model, std::string_view piece, std::vector<std::uint32_t>& ids) {
  if (const std::optional<std::uint32_t> id = find_id(model.vocab, piece)) {
    ids.push_back(*id);
  } else if (model.unk_id) {
    ids.push_back(*model.unk_id);
  } else {
    return runeforge::ErrorChain::from_message("WordLevel error: Missing [UNK] token from the vocabulary");
  }
  return runeforge::Status::success();
}

}  // namespace models
