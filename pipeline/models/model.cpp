/*
 * Turns a JSON `model` object into one of four model kinds held in a variant, and sends each later
 * request to the functions of the kind held. Decoding settles the kind first, checks it against
 * the document's pre-tokenizer, lets that kind's decoder read the members, and last stamps the
 * model with an identity that word caches compare. Encoding comes here when the cache misses a
 * piece: the ids are computed by the kind's encoder and then stored for the next time.
 */
#include "pipeline/models/model.h"

#include <chrono>
#include <string>
#include <utility>

#include "pipeline/models/model_fields.h"
#include "vocab-ir/seeded_hash.h"

namespace models {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;

// The kind as the reference's loader settles it: a string `type`, else by
// which keys are present (key presence, not non-null: BPE writers put
// `"continuing_subword_prefix": null` beside their merges).
std::string model_type(const JsonValue& model) {
  // A `type` that is present but not a string, null included, does not settle the kind and falls
  // through to the keys below.
  if (const JsonValue* type = definition::find_member(model, "type"); type && type->type == JsonType::String) {
    return type->text;
  }
  // Asked before the prefix key, so that a model with both keys is BPE and not WordPiece.
  if (definition::find_member(model, "merges")) return "BPE";
  if (definition::find_member(model, "continuing_subword_prefix")) return "WordPiece";
  if (const JsonValue* vocab = definition::find_member(model, "vocab"); vocab && vocab->type == JsonType::Array) {
    return "Unigram";
  }
  return "WordLevel";
}

bool is_byte_level(const JsonValue& component) {
  const JsonValue* type = definition::find_member(component, "type");
  return type && type->type == JsonType::String && type->text == "ByteLevel";
}

// A ByteLevel pre-tokenizer, alone or a member of a Sequence, as the
// reference's loader looks for it.
const JsonValue* byte_level_pre_tokenizer(const JsonDocument& document) {
  const JsonValue* pre = present_member(document.root, "pre_tokenizer");
  if (!pre || pre->type != JsonType::Object) return nullptr;
  if (is_byte_level(*pre)) return pre;
  const JsonValue* type = definition::find_member(*pre, "type");
  const JsonValue* members = definition::find_member(*pre, "pretokenizers");
  if (!type || type->text != "Sequence" || !members || members->type != JsonType::Array) return nullptr;
  // Only direct members are looked at; a ByteLevel inside a nested Sequence is not found. The
  // pointer returned leads into the document, so that an error can name the place.
  for (const JsonValue& member : members->items) {
    if (is_byte_level(member)) return &member;
  }
  return nullptr;
}

// Unique among the models of the process for all practical purposes: the
// clock's nanoseconds, the process seed and where the model was made, mixed.
// (std::random_device may throw where no entropy source exists.)
std::uint64_t new_identity(const void* where) {
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t place = reinterpret_cast<std::uintptr_t>(where);
  // The final `| 1` keeps the result from being 0, which is what a Model holds before it gets an
  // identity. The clock tells apart two models decoded one after the other at the same address.
  return vocab_ir::hash_u64(now ^ vocab_ir::hash_u64(place, vocab_ir::process_seed()), vocab_ir::process_seed()) | 1;
}

// Tries the kinds in turn; std::get at the end is reached once the other three are ruled out. The
// BPE branch reports success whatever the piece, while the other kinds pass on their encoder's
// status.
runeforge::Status encode_uncached(const Model& model, std::string_view piece, Scratch& scratch,
                                  std::vector<std::uint32_t>& ids) {
  if (const Bpe* bpe = std::get_if<Bpe>(&model.kind)) {
    bpe_encode(*bpe, piece, scratch.bpe, ids);
    return runeforge::Status::success();
  }
  if (const WordPiece* wordpiece = std::get_if<WordPiece>(&model.kind)) return wordpiece_encode(*wordpiece, piece, ids);
  if (const WordLevel* wordlevel = std::get_if<WordLevel>(&model.kind)) return wordlevel_encode(*wordlevel, piece, ids);
  return unigram_encode(std::get<Unigram>(model.kind), piece, scratch.unigram, ids);
}

runeforge::Result<Model> decode_kind(const JsonDocument& document, const JsonValue& value) {
  if (value.type != JsonType::Object) {
    return definition::value_error(document, value,
                                   std::string("the model must be an object, found ").append(definition::type_name(value.type)));
  }
  // Tests for the key alone, so `"files": null` is refused too.
  if (const JsonValue* files = definition::find_member(value, "files")) {
    return definition::value_error(document, *files, "a model whose vocabulary is a file path is not supported");
  }
  const std::string type = model_type(value);
  const JsonValue* byte_level = byte_level_pre_tokenizer(document);
  // The error points at the pre-tokenizer rather than the model, since that is the component that
  // asks for BPE.
  if (byte_level && type != "BPE") {
    return definition::value_error(document, *byte_level, "a ByteLevel pre-tokenizer needs a BPE model, found " + type);
  }
  if (type == "BPE") {
    RUNEFORGE_TRY(Bpe bpe, decode_bpe(document, value, byte_level != nullptr));
    // The size is read before the return because the braces move the model out first, from left to
    // right; reading it there would look into a moved-from object. The other kinds below do the
    // same.
    const std::size_t size = bpe.token_count;
    return Model{std::move(bpe), size};
  }
  if (type == "WordPiece") {
    RUNEFORGE_TRY(WordPiece wordpiece, decode_wordpiece(document, value));
    const std::size_t size = wordpiece.ir.vocab.size();
    return Model{std::move(wordpiece), size};
  }
  if (type == "Unigram") {
    RUNEFORGE_TRY(Unigram unigram, decode_unigram(document, value));
    const std::size_t size = unigram.scores.size();
    return Model{std::move(unigram), size};
  }
  if (type == "WordLevel") {
    RUNEFORGE_TRY(WordLevel wordlevel, decode_wordlevel(document, value));
    const std::size_t size = wordlevel.vocab.size();
    return Model{std::move(wordlevel), size};
  }
  // Inference yields only the four names handled above, so a type that gets here was written in
  // the file.
  const JsonValue* where = definition::find_member(value, "type");
  return definition::value_error(document, where ? *where : value, "model type `" + type + "` is not supported");
}

}  // namespace

runeforge::Result<Model> decode_model(const JsonDocument& document, const JsonValue& value) {
  RUNEFORGE_TRY(Model model, decode_kind(document, value));
  // Set once decoding has succeeded. Scratch::cache is prepared with this number, so two models
  // sharing it would be served each other's ids.
  model.identity = new_identity(&model);
  return model;
}

runeforge::Status encode_missed(const Model& model, std::string_view piece, Scratch& scratch,
                                std::vector<std::uint32_t>& ids) {
  // `ids` may already hold the ids of earlier pieces. With 5 there and 2 added, subspan(5) hands
  // the cache just the 2 that belong to this piece.
  const std::size_t begin = ids.size();
  // A failure returns before the insert, so the cache holds nothing for a failed piece and the
  // next try fails afresh.
  RUNEFORGE_CHECK(encode_uncached(model, piece, scratch, ids));
  // A piece without ids gains nothing from this: encode_piece takes an empty span for a miss and
  // encodes it again.
  scratch.cache.insert(piece, std::span<const std::uint32_t>(ids).subspan(begin));
  return runeforge::Status::success();
}

std::optional<std::uint32_t> token_to_id(const Model& model, std::string_view token) {
  if (const Bpe* bpe = std::get_if<Bpe>(&model.kind)) return bpe_token_to_id(*bpe, token);
  if (const WordPiece* wordpiece = std::get_if<WordPiece>(&model.kind)) return find_id(wordpiece->ir.vocab, token);
  if (const WordLevel* wordlevel = std::get_if<WordLevel>(&model.kind)) return find_id(wordlevel->vocab, token);
  return unigram_token_to_id(std::get<Unigram>(model.kind), token);
}

// The result is a view that owns no bytes, so it must not be used after the model is gone.
std::optional<std::string_view> id_to_token(const Model& model, std::uint32_t id) {
  if (const Bpe* bpe = std::get_if<Bpe>(&model.kind)) return bpe_id_to_token(*bpe, id);
  if (const WordPiece* wordpiece = std::get_if<WordPiece>(&model.kind)) {
    return token_of_id(wordpiece->ir.vocab, wordpiece->entry_of_id, id);
  }
  if (const WordLevel* wordlevel = std::get_if<WordLevel>(&model.kind)) {
    return token_of_id(wordlevel->vocab, wordlevel->entry_of_id, id);
  }
  return unigram_id_to_token(std::get<Unigram>(model.kind), id);
}

std::size_t vocab_size(const Model& model) { return model.vocab_size; }

bool is_byte_level_bpe(const Model& model) {
  const Bpe* bpe = std::get_if<Bpe>(&model.kind);
  return bpe != nullptr && bpe->byte_level;
}

}  // namespace models
