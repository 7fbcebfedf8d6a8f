// From a parsed definition file to the assembled Tokenizer.
//
// The top level is read as the reference reads a file of layout "1.0"
// (`version` absent or "1.0"): the keys `version`, `truncation`, `padding`,
// `added_tokens`, `normalizer`, `pre_tokenizer`, `model`, `post_processor`
// and `decoder`, and no other; each component null or an object. A null
// component is an absent one. `truncation` and `padding` may be null or an
// object and are not applied (see tokenizer.h). The layout "2.0" and any
// other version are refused, as is a ByteLevel pre-tokenizer over a model
// that is not a BPE.
#pragma once

#include <memory>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/tokenizer/assembled.h"

namespace tokenizer {

runeforge::Result<std::unique_ptr<Tokenizer>> assemble(const definition::JsonDocument& document);

}  // namespace tokenizer
