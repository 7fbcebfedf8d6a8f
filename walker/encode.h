// The encode driver: the text of one call cut into words at whitespace, each
// word encoded by the tokenizer's model, all ids in one vector.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "module/interrupt.h"
#include "walker/tokenizer.h"

namespace walker {

// Splits `text` (valid UTF-8) at Unicode whitespace and encodes every word
// with the model's encoder; the ids of all words, or the first word's error,
// or runeforge::interrupted_error() when `interrupt` stops the work (asked
// at word boundaries and inside long words, every few milliseconds of work
// at most).
runeforge::Result<std::vector<std::uint32_t>> encode(const Tokenizer& tokenizer, std::string_view text,
                                                     runeforge::Interrupt* interrupt = nullptr);

}  // namespace walker
