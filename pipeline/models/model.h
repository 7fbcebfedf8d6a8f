// The model stage of the pipeline: a file's `model` object decoded as the
// reference tokenizer reads it, compiled once, and run on one piece at a
// time from many threads at once (everything here is immutable after
// decoding; per-call buffers live in the caller's Scratch).
//
// Pieces are those the pre-tokenizer made, always raw text. A byte-level BPE
// (marked `"byte_level": true`, or under a pre-tokenizer with a ByteLevel
// member in the older layout) spells a piece in the byte alphabet itself,
// and only when the word cache misses it: the cache is keyed by raw pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/models/bpe.h"
#include "pipeline/models/unigram.h"
#include "pipeline/models/word_cache.h"
#include "pipeline/models/wordlevel.h"
#include "pipeline/models/wordpiece.h"

namespace models {

struct Model {
  std::variant<WordPiece, Bpe, Unigram, WordLevel> kind;
  std::size_t vocab_size = 0;  // entries of the model's vocabulary, as the reference counts them
  std::uint64_t identity = 0;  // never 0, differs between models: tells word caches one from another
};

// Per-thread buffers and word cache, reused from piece to piece. One
// Scratch may serve several models in turn (its cache empties itself when
// the model changes), never two threads at once.
struct Scratch {
  BpeScratch bpe;
  UnigramScratch unigram;
  WordCache cache;
  std::vector<std::uint32_t> piece_ids;  // encode_pieces' ids of one piece off its fast path
};

// `value` is the file's `model` object; `type` may be absent (inferred as
// the reference infers it: BPE when there is a `merges` key, WordPiece
// when there is a `continuing_subword_prefix` key, Unigram when `vocab` is
// an array, else WordLevel). `document` is the whole file, whose older
// layout marks a byte-level BPE by a ByteLevel `pre_tokenizer`. Errors name the field and where it stands: a model
// kind or option this tokenizer does not run, a missing or malformed
// member, a merge or unknown token outside the vocabulary.
runeforge::Result<Model> decode_model(const definition::JsonDocument& document, const definition::JsonValue& value);

// encode_piece for a piece the word cache does not hold: encodes it and
// keeps its ids in the cache (already prepared for `model`).
runeforge::Status encode_missed(const Model& model, std::string_view piece, Scratch& scratch,
                                std::vector<std::uint32_t>& ids);

// Appends the ids of one piece to `ids`. Fails only where the reference
// fails: a WordPiece, Unigram or WordLevel piece that needs the unknown
// token of a model without one (`ids` then keeps what it held before).
// Inline, so that the cache hit (most pieces) costs the caller's loop no
// call: a probe and the copy of a few ids.
[[gnu::always_inline]] inline runeforge::Status encode_piece(const Model& model, std::string_view piece,
                                                             Scratch& scratch, std::vector<std::uint32_t>& ids) {
  if (piece.empty()) return runeforge::Status::success();
  scratch.cache.prepare(model.identity);
  const std::span<const std::uint32_t> cached = scratch.cache.find(piece);
  if (cached.empty()) return encode_missed(model, piece, scratch, ids);
  if (cached.size() == 1) {
    ids.push_back(cached[0]);  // most pieces: one check of capacity
  } else {
    ids.insert(ids.end(), cached.begin(), cached.end());
  }
  return runeforge::Status::success();
}

// The model's own vocabulary (added tokens are the tokenizer's business).
// A byte-level BPE spells its tokens in the byte alphabet.
std::optional<std::uint32_t> token_to_id(const Model& model, std::string_view token);
std::optional<std::string_view> id_to_token(const Model& model, std::uint32_t id);
std::size_t vocab_size(const Model& model);

// Whether the model is a byte-level BPE: its tokens name raw bytes (spelled
// in the byte alphabet by token_to_id and id_to_token).
bool is_byte_level_bpe(const Model& model);

}  // namespace models
