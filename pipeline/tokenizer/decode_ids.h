// Ids back to text, as the reference decodes.
//
// A byte-level BPE joins the bytes its tokens stand for (a model token's
// bytes first, an added token's normal form otherwise) and reads the whole
// as UTF-8, replacing what is ill-formed; no decoder runs. Any other model
// turns each id into its token (the added token's form first, else the
// model's token) and hands the list to the decoder chain, or joins it with
// spaces when the file has no decoder. Either way ids no vocabulary holds
// are dropped, and special added tokens too when `skip_special_tokens`.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "module/error_chain.h"
#include "pipeline/tokenizer/assembled.h"

namespace tokenizer {

runeforge::Result<std::string> decode_ids(const Tokenizer& tokenizer, std::span<const std::uint32_t> ids,
                                          bool skip_special_tokens);

}  // namespace tokenizer
