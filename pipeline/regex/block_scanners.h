// Isolated splits by GPT-2's pattern, the cl100k family's and DeepSeek's
// sequence, cut a block of 64 bytes at a time while the text is ASCII,
// from bit masks of the characters' classes, with no branch per piece; the
// blocks beyond ASCII go to the patterns' character loops (match_loops.h).
#pragma once

#include <cstdint>

#include "pipeline/regex/end_writer.h"
#include "pipeline/regex/scan_text.h"

namespace regex {

// Each writes the end of every piece the split makes of `text` (part of
// them once the text's stop flag reads true). `cap`: the cl100k family's
// bound on the digits of one match (0: none).
void write_gpt2_pieces(const Text& text, EndWriter& ends);
void write_cl100k_pieces(const Text& text, std::uint32_t cap, EndWriter& ends);
void write_deepseek_pieces(const Text& text, EndWriter& ends);

}  // namespace regex
