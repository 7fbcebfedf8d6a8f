// The post-processor: the special ids a definition file puts around the ids
// of one sequence or of a pair.
//
// Every kind a file may name (TemplateProcessing, BertProcessing,
// RobertaProcessing, ByteLevel, Sequence) comes down to one shape for each
// input form, `prefix $A infix $B suffix`, with runs of fixed ids: BERT's
// `[CLS] $A [SEP] $B [SEP]`, RoBERTa's `<s> $A </s></s> $B </s>`, ByteLevel
// adding nothing (it only moves offsets, which ids do not show). Type ids are
// read and checked as the file states them but kept nowhere: ids alone leave
// the pipeline.
#pragma once

#include <cstdint>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"

namespace post_processors {

// The special ids around the sequences of one input form.
struct Template {
  std::vector<std::uint32_t> prefix;  // before A
  std::vector<std::uint32_t> infix;   // between A and B; always empty in the single template
  std::vector<std::uint32_t> suffix;  // after the last sequence
};

// Absent (default-constructed): nothing added, a pair is A then B.
struct PostProcessor {
  Template single;
  Template pair;
};

// Decodes the file's `post_processor` value (not null: the caller treats null
// as absent). Refuses, with value_error naming the place, an unknown `type`,
// a template piece that is neither a sequence nor special ids, sequences out
// of order or repeated, a single template naming B or a pair template without
// it, a special token its table lacks, and a Sequence with more than one
// member that adds ids (the file would then mean two templates at once).
runeforge::Result<PostProcessor> decode_post_processor(const definition::JsonDocument& document,
                                                       const definition::JsonValue& value);

// Appends the ids of `first` (and of `second` when it is not null) to `out`,
// with the special ids of the matching template when `add_special_tokens`.
void post_process(const PostProcessor& processor, const std::vector<std::uint32_t>& first,
                  const std::vector<std::uint32_t>* second, bool add_special_tokens,
                  std::vector<std::uint32_t>& out);

}  // namespace post_processors
