// The encode driver: one sequence of text to model ids, in the reference's
// order of stages.
//
// 1. Added tokens declared `normalized: false` are cut out of the raw text
//    (leftmost-longest, with their flags, see added_token_search.h); their
//    ids go out as they are met.
// 2. Each stretch of raw text between them is normalized on its own, and
//    the normalized added tokens are cut out of that normal form.
// 3. Each stretch left is pre-tokenized (told whether it opens the
//    sequence: first stretch of the first raw stretch, both at offset 0)
//    and each piece is encoded by the model.
// Empty stretches are skipped at every stage. The only copy of the text is
// the normal form of the current raw stretch, in the caller's buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/tokenizer/assembled.h"

namespace tokenizer {

// Appends the ids of `text` (valid UTF-8) to `out`, without the
// post-processor; special added tokens stay text when
// `encode_special_tokens`. Returns interrupted() once `stop` reads true
// (checked before every stretch and every few hundred pieces, and every block of a long
// stretch's normalization and pre-tokenization).
runeforge::Status encode_sequence(const Tokenizer& tokenizer, std::string_view text, bool encode_special_tokens,
                                  Scratch& scratch, const std::atomic<bool>& stop, std::vector<std::uint32_t>& out);

// The whole encode: both sequences, then the post-processor; appends to
// `ids`.
runeforge::Status encode_with(const Tokenizer& tokenizer, std::string_view text, const std::string_view* pair,
                              EncodeOptions options, Scratch& scratch, const std::atomic<bool>& stop,
                              std::vector<std::uint32_t>& ids);

}  // namespace tokenizer
