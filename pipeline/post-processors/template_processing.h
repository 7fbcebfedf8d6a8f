// Reading a TemplateProcessing, in both spellings files use: pieces naming
// special tokens looked up in the `special_tokens` table
// ({"SpecialToken": {"id": "[CLS]"}} with "[CLS]": {"ids": [101]}), or
// pieces stating their ids directly ({"ids": [101]}, {"seq": "A"}).
#pragma once

#include <cstdint>
#include <optional>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/post-processors/post_processor.h"

namespace post_processors {

// A decoded member of a post-processor, with whether it adds any id: a
// Sequence keeps the one member that does.
struct DecodedProcessor {
  PostProcessor processor;
  bool adds_ids = false;
};

// Decodes the TemplateProcessing object `value`. A template adds no ids when
// its pieces are exactly `$A` and `$A $B:1`, whatever else it holds.
runeforge::Result<DecodedProcessor> decode_template_processing(const definition::JsonDocument& document,
                                                               const definition::JsonValue& value);

// A JSON number as an id: a whole number from 0 to 2^32 - 1, however it is
// written (`101`, `101.0`, `1.01e2`); nullopt for anything else.
std::optional<std::uint32_t> read_id(const definition::JsonValue& value);

}  // namespace post_processors
