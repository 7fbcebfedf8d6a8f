// The component families the tokenizer assembles, under the names the
// driver uses. A family not yet in the tree is served by its stand-in.
#pragma once

#include "pipeline/decoders/decoder.h"
#include "pipeline/models/model.h"
#include "pipeline/post-processors/post_processor.h"
#include "pipeline/pre-tokenizers/pre_tokenizer.h"
#include "pipeline/tokenizer/stand_ins.h"

namespace tokenizer {

namespace normalizers = stand_in::normalizers;

}  // namespace tokenizer
