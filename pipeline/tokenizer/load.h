// From a parsed definition file to the assembled Tokenizer.
//
// The top level is read as the reference reads it, in both layouts: "1.0"
// (`version` absent or "1.0", as published files have it) and "2.0" (what
// the reference itself writes). The keys are `version`, `truncation`,
// `padding`, `added_tokens`, `normalizer`, `pre_tokenizer`, `model`,
// `post_processor` and `decoder`, plus `piece_normalizer` and
// `role_to_token` in "2.0", and no other; each component null or an object
// (a null component is an absent one); `role_to_token` null or an object of
// strings, read as metadata. `truncation` and `padding` may be null or an
// object and are not applied (see tokenizer.h). Any other version is
// refused.
// The families read the other places of the newer layout themselves
// (`piece_normalizer`, `model.byte_level`, the newer spellings).
#pragma once

#include <memory>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/tokenizer/assembled.h"

namespace tokenizer {

runeforge::Result<std::unique_ptr<Tokenizer>> assemble(const definition::JsonDocument& document);

}  // namespace tokenizer
