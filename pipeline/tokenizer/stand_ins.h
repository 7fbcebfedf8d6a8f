// Minimal stand-ins for the component families that are not in the tree
// yet, with the families' own signatures, so the tokenizer builds and its
// driver can be tested. Each goes as soon as its family lands.
//
// They refuse every value they do not reproduce: a file that needs more
// than an absent component is refused at load, never encoded differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer::stand_in {

namespace normalizers {
struct Normalizer {};
runeforge::Result<Normalizer> decode_normalizer(const definition::JsonDocument&, const definition::JsonValue& value);
runeforge::Status normalize(const Normalizer&, std::string_view text, std::string& out);
}  // namespace normalizers

namespace pre_tokenizers {
struct PreTokenizer {};
struct Pieces {
  std::string bytes;
  std::vector<std::uint32_t> ends;
};
runeforge::Result<PreTokenizer> decode_pre_tokenizer(const definition::JsonDocument&,
                                                     const definition::JsonValue& value);
runeforge::Status pre_tokenize(const PreTokenizer&, std::string_view segment, bool at_input_start, Pieces& out);
}  // namespace pre_tokenizers

namespace models {
// A vocabulary object of ids; a piece is its own token or the unknown one.
struct Model {
  vocab_ir::StringMap<std::uint32_t> ids;
  std::vector<std::string> tokens;  // by id
  std::optional<std::uint32_t> unk;
};
struct Scratch {};
runeforge::Result<Model> decode_model(const definition::JsonDocument&, const definition::JsonValue& value);
runeforge::Status encode_piece(const Model&, std::string_view piece, Scratch&, std::vector<std::uint32_t>& ids);
std::optional<std::uint32_t> token_to_id(const Model&, std::string_view token);
std::optional<std::string_view> id_to_token(const Model&, std::uint32_t id);
std::size_t vocab_size(const Model&);
}  // namespace models

}  // namespace tokenizer::stand_in
