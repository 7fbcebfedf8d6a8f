// Reading a file's pre-tokenization, in either layout, into a PreTokenizer.
#pragma once

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"

namespace pre_tokenizers {

struct PreTokenizer;

// See decode_pre_tokenizer (pre_tokenizer.h); this is its body.
runeforge::Result<PreTokenizer> read_layout(const definition::JsonDocument& document,
                                            const definition::JsonValue& value);

}  // namespace pre_tokenizers
