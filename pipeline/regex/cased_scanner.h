// The o200k family's scanner (o200k's pattern, Tekken's and Kimi's): words
// of capitals then small letters, whose classes overlap beyond ASCII (Lm,
// Lo and marks are both), so that the greedy capitals give back a
// character where no small letter follows them; its digit rule; and the
// cl100k family's tail, with slashes after punctuation in o200k's and
// Tekken's. Its Isolated splits cut ASCII a block of 64 bytes at a time
// (block_driver.h), where the word classes are disjoint.
#pragma once

#include "pipeline/regex/end_writer.h"
#include "pipeline/regex/scan_text.h"
#include "pipeline/regex/scanners.h"

namespace regex {

// Calls sink(context, begin, end) for every match of the pattern `scanner`
// (a CasedWords scanner) stands for in `text`, left to right.
void cased_scan(const Scanner& scanner, const Text& text, void* context, ScanSink sink);

// Writes the end of every piece an Isolated split by that pattern makes of
// `text`: its matches, as it matches every character (part of them once
// the text's stop flag reads true).
void write_cased_pieces(const Scanner& scanner, const Text& text, EndWriter& ends);

}  // namespace regex
