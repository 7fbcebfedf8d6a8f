// The UnicodeScripts pre-tokenizer: a text cut where the script changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pipeline/pre-tokenizers/steps.h"

namespace pre_tokenizers {

// Appends, offset by `base`, the runs of `text` (valid UTF-8) whose
// characters share a script class (script_table.h). Characters of no class
// (spaces, unassigned code points) never start a run: they stay in the run
// before them, and those before the first classed character are dropped, so
// a text with none gives no span. Once `stop` (if given) reads true, returns
// with part of the spans.
void run_unicode_scripts(std::string_view text, std::uint32_t base, std::vector<Span>& out,
                         const std::atomic<bool>* stop);

}  // namespace pre_tokenizers
