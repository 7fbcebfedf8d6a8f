// Running one decoder step over the token list.
#pragma once

#include <string>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/decoders/decoder.h"

namespace decoders {

// Replaces `tokens` with what `step` makes of them. Errors: see decode_tokens.
runeforge::Status apply_step(const Step& step, std::vector<std::string>& tokens);

}  // namespace decoders
