// The character loops of GPT-2's pattern, the cl100k family's, DeepSeek's
// (its word pattern alone and its sequence of three Isolated splits) and
// the patterns of a single class run: each match found from the first one
// or two characters at its start, the commonest (ASCII words and
// punctuation) by the scan loop itself. The block scanners
// (block_scanners.h) hand them the stretches of text beyond ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/regex/end_writer.h"
#include "pipeline/regex/scan_text.h"
#include "pipeline/regex/scanners.h"

namespace regex {

// Calls sink(context, begin, end) for every match of `scanner`'s pattern in
// `text`, left to right: GPT-2's, the cl100k family's, DeepSeek's word
// pattern and the single class runs (no sequence, and not the o200k family).
void loop_matches(const Scanner& scanner, const Text& text, void* context, ScanSink sink);

// Writes the end of every piece an Isolated split by the same patterns
// makes of `text`: matches and gaps alike.
void write_loop_pieces(const Scanner& scanner, const Text& text, EndWriter& ends);

// The loops from `start`, where a piece begins, writing the end of every
// piece of an Isolated split: GPT-2's pattern, the cl100k family's with
// `cap` its bound on digits, and DeepSeek's sequence. Each returns where
// the first piece that begins at or past `stop` begins (or text.n, that
// last end written too for DeepSeek's, whose pieces hold gaps).
std::size_t gpt2_ends_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends);
std::size_t cl100k_ends_until(const Text& text, std::uint32_t cap, std::size_t start, std::size_t stop,
                              EndWriter& ends);
std::size_t deepseek_ends_until(const Text& text, std::size_t start, std::size_t stop, EndWriter& ends);

}  // namespace regex
