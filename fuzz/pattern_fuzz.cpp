// Any text as a pattern, in both dialects: translating and compiling it
// either fails with an error that names it or gives a pattern whose matches
// over a short text are in order, within it and without overlaps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "pipeline/regex/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!fuzz::is_valid_utf8(source)) return 0;
  const std::string_view text = "Hello, w\xc3\xb6rld! 12 ab\r\n[x]-_ 'S \xe4\xb8\x80\xe3\x81\x82 \xf0\x9f\x91\x8d";
  for (const regex::Syntax syntax : {regex::Syntax::FancyRegex, regex::Syntax::Oniguruma}) {
    auto pattern = regex::compile_pattern(source, syntax);
    if (!pattern.ok()) {
      FUZZ_CHECK(pattern.error().render().find(source) != std::string::npos);
      continue;
    }
    std::size_t previous_end = 0;
    const auto status = regex::find_all(pattern.value(), text, [&](std::size_t begin, std::size_t end) {
      FUZZ_CHECK(previous_end <= begin && begin <= end && end <= text.size());
      previous_end = end;
    });
    (void)status;  // a search may stop at the match limit
  }
  return 0;
}
