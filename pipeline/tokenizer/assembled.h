// The loaded tokenizer: every component of the file, compiled, and what the
// driver derives from them at load.
#pragma once

#include <cstddef>
#include <optional>

#include "pipeline/tokenizer/added_vocabulary.h"
#include "pipeline/tokenizer/components.h"
#include "pipeline/tokenizer/scratch_pool.h"
#include "pipeline/tokenizer/tokenizer.h"

namespace tokenizer {

struct Tokenizer {
  AddedVocabulary added;
  std::optional<normalizers::Normalizer> normalizer;  // absent (or without steps): the text is its own normal form
  pre_tokenizers::PreTokenizer pre_tokenizer;
  models::Model model;
  std::optional<post_processors::PostProcessor> post_processor;  // absent: nothing added
  std::optional<decoders::Decoder> decoder;                      // absent: tokens joined by spaces
  // The model is a byte-level BPE (`model.byte_level`, or a ByteLevel
  // pre-tokenizer in the older layout): decoding joins the tokens' bytes
  // and no decoder runs, as in the reference.
  bool byte_level = false;
  std::size_t vocab_size_with_added = 0;
  mutable ScratchPool scratch;  // buffers only: no result depends on it
};

}  // namespace tokenizer
