/*
 * Decodes a WordPiece definition and encodes words with it. Decoding checks the members, gathers
 * vocabulary, kind and prefix in one `ir`, and derives from it the trie, the prepared call and the
 * id index that encoding reuses for each word. Encoding settles empty and overlong words itself
 * and leaves the rest to the walker; both paths report a missing unknown token with the same
 * error.
 */
#include "pipeline/models/wordpiece.h"

#include <utility>

#include "pipeline/models/model_fields.h"
#include "trie-builder/trie_builder.h"
#include "walker/code_point.h"

namespace models {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;

// The reference requires these members, null meaning no limit for the last.
runeforge::Result<std::optional<std::size_t>> read_max_chars(const JsonDocument& document, const JsonValue& model) {
  const JsonValue* value = definition::find_member(model, "max_input_chars_per_word");
  if (!value) {
    return definition::value_error(document, model,
                                   "a WordPiece model needs `max_input_chars_per_word` (null for no limit)");
  }
  // A success holding an empty optional, unlike the error for an absent member; wordpiece_encode
  // then skips the length check.
  if (value->type == JsonType::Null) return std::optional<std::size_t>();
  RUNEFORGE_TRY(const std::uint32_t limit, read_u32(document, *value, "`max_input_chars_per_word`"));
  return std::optional<std::size_t>(limit);
}

runeforge::Result<std::string> required_string(const JsonDocument& document, const JsonValue& model,
                                               std::string_view key) {
  RUNEFORGE_TRY(std::optional<std::string> value, read_optional_string(document, model, key));
  if (!value) {
    return definition::value_error(document, model, "a WordPiece model needs a string `" + std::string(key) + "`");
  }
  return std::move(*value);
}

runeforge::ErrorChain missing_unk() {
  return runeforge::ErrorChain::from_message("WordPiece error: Missing [UNK] token from the vocabulary");
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", bytes C3 A9, the
// masked values are C0 and 80, so the count is 1.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

runeforge::Result<WordPiece> decode_wordpiece(const JsonDocument& document, const JsonValue& json) {
  RUNEFORGE_CHECK(refuse_unknown_keys(document, json, "a WordPiece model",
                                      {"type", "vocab", "unk_token", "continuing_subword_prefix",
                                       "max_input_chars_per_word"}));
  RUNEFORGE_TRY(const std::optional<std::size_t> max_chars, read_max_chars(document, json));
  RUNEFORGE_TRY(const std::string unk_token, required_string(document, json, "unk_token"));
  RUNEFORGE_TRY(std::string prefix, required_string(document, json, "continuing_subword_prefix"));
  vocab_ir::VocabIr ir;
  RUNEFORGE_TRY(ir.vocab, read_vocab_object(document, json, "a WordPiece model"));
  bool any_token = false;
  // An empty vocabulary leaves `any_token` false as well, so it is refused along with one whose
  // sole key is the empty string.
  for (std::size_t entry = 0; entry < ir.vocab.size(); ++entry) any_token |= !ir.vocab.key_at(entry).empty();
  if (!any_token) {
    return definition::value_error(document, *present_member(json, "vocab"),
                                   "a WordPiece vocabulary needs a token that is not empty");
  }
  ir.kind = vocab_ir::ModelKind::WordPiece;
  ir.continuing_subword_prefix = std::move(prefix);
  const std::optional<std::uint32_t> unk_id = find_id(ir.vocab, unk_token);
  // The build sees nothing but `ir`, so vocabulary, kind and prefix must all be set by now. The
  // index below also reads `ir.vocab`, hence `ir` is moved only in the return.
  trie_builder::DoubleArrayTrie trie = trie_builder::build(ir);
  const walker::WordPieceCall call = walker::wordpiece_call(trie, unk_id);
  IdIndex entries(ir.vocab);
  return WordPiece{std::move(ir), std::move(trie), call, max_chars, std::move(entries)};
}

runeforge::Status wordpiece_encode(const WordPiece& model, std::string_view piece, std::vector<std::uint32_t>& ids) {
  if (piece.empty()) return runeforge::Status::success();
  // The limit is inclusive: with a limit of 100, a word of 100 code points is still walked, while
  // one of 101 becomes a single unknown id.
  if (model.max_input_chars_per_word && code_points(piece) > *model.max_input_chars_per_word) {
    if (!model.call.unk_id) return missing_unk();
    ids.push_back(*model.call.unk_id);
    return runeforge::Status::success();
  }
  if (!walker::wordpiece_encode_prepared(piece, model.trie, model.call, ids)) return missing_unk();
  return runeforge::Status::success();
}

}  // namespace models
