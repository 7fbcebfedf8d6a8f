#include "pipeline/pre-tokenizers/unicode_scripts.h"

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/script_table.h"
#include "walker/code_point.h"

namespace pre_tokenizers {

// One pass, one class lookup per character (a single load for ASCII); the
// stop flag is read where a run begins.
void run_unicode_scripts(std::string_view text, std::uint32_t base, std::vector<Span>& out,
                         const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  const std::uint8_t* const ascii = ascii_script_classes();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t current = kAnyScript;  // the class of the open run; none open while kAnyScript
  std::uint32_t start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // The open run takes the ASCII characters that follow of its class or of none.
    for (; i < n && p[i] < 0x80; ++i) {
      const std::uint8_t script = ascii[p[i]];
      if (script != kAnyScript && script != current) break;
    }
    if (i == n) break;
    std::uint8_t script;
    std::size_t length = 1;
    if (p[i] < 0x80) {
      script = ascii[p[i]];
    } else {
      const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
      script = script_class(cp.value);
      length = cp.length;
    }
    if (script != kAnyScript && script != current) {
      if (check.due(i)) return;
      if (current != kAnyScript) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
      start = static_cast<std::uint32_t>(i);
      current = script;
    }
    i += length;
  }
  if (current != kAnyScript) out.push_back({base + start, base + static_cast<std::uint32_t>(i)});
}

}  // namespace pre_tokenizers
