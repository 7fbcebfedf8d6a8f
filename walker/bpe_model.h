// BpeModel: the merge rules compiled once per tokenizer. (Placeholder until
// the BPE encoder lands.)
#pragma once

#include "vocab-ir/vocab_ir.h"

namespace walker {

struct BpeModel {};

BpeModel build_bpe_model(const vocab_ir::VocabIr& ir);

}  // namespace walker
