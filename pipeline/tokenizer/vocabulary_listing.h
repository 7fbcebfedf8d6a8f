// The whole vocabulary as a list of (token, id), for get_vocab.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "pipeline/tokenizer/added_vocabulary.h"
#include "pipeline/tokenizer/tokenizer.h"

namespace tokenizer {

// Calls on_token(token, id) for every entry the reference's get_vocab lists:
// each token of the model (ids 0 up to the model's size) and, when
// `with_added_tokens`, each added token by its declared content, a model
// token that an added token declares being left to the added one. Tokens
// may share an id (a special token over the model's byte spelling of it).
// The order is unspecified.
void list_vocabulary(const Tokenizer& tokenizer, bool with_added_tokens,
                     const std::function<void(std::string_view token, std::uint32_t id)>& on_token);

// The added tokens, by ascending id, with their declared contents and flags.
std::span<const AddedToken> added_tokens(const Tokenizer& tokenizer);

// Whether `id` is a special added token's.
bool is_special_token(const Tokenizer& tokenizer, std::uint32_t id);

}  // namespace tokenizer
