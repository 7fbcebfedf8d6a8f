#include "pipeline/pre-tokenizers/unicode_scripts.h"

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/script_table.h"
#include "walker/code_point.h"

namespace pre_tokenizers {

void run_unicode_scripts(std::string_view text, std::uint32_t base, std::vector<Span>& out,
                         const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  std::uint8_t current = kAnyScript;  // the class of the open run; none open while kAnyScript
  std::uint32_t start = 0;
  std::size_t i = 0;
  while (i < text.size() && !check.due(i)) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    const std::uint8_t script = script_class(cp.value);
    if (script != kAnyScript && script != current) {
      if (current != kAnyScript) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
      start = static_cast<std::uint32_t>(i);
      current = script;
    }
    i += cp.length;
  }
  if (current != kAnyScript) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
}

}  // namespace pre_tokenizers
