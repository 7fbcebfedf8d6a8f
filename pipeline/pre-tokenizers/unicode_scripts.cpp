#include "pipeline/pre-tokenizers/unicode_scripts.h"

#include <bit>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/script_table.h"
#include "pipeline/regex/scan_text.h"
#include "vocab-ir/bytes.h"
#include "walker/code_point.h"

namespace pre_tokenizers {
namespace {

using vocab_ir::kEveryByte;
using vocab_ir::kHighBitOfEach;

// ASCII has three script classes: Latin's letters, the space, which is of
// none, and Common's everything else. A run is cut before a character of
// another class than its own and none, so in ASCII text the cuts are found
// eight bytes a step from the letters and spaces of a word, where a byte
// loop would take a table read and two tests per character (runs are
// mostly long stretches of English between punctuation).
struct AsciiScripts {
  std::uint8_t latin;   // the class of the ASCII letters
  std::uint8_t common;  // and of the rest but the space
};

// Where the ASCII stretch from `i` that the open run of `current` takes
// ends: at the first byte beyond ASCII or of a class other than `current`
// and none, or at `n`.
std::size_t ascii_run_end(const unsigned char* p, std::size_t i, std::size_t n, std::uint8_t current,
                          const AsciiScripts& classes, const std::uint8_t* ascii) {
  const std::uint64_t stop_letters = classes.latin != current ? kHighBitOfEach : 0;
  const std::uint64_t stop_common = classes.common != current ? kHighBitOfEach : 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = vocab_ir::load_u64(p + i);
    const std::uint64_t high = word & kHighBitOfEach;
    const std::uint64_t letters = regex::ascii_letter_bytes(word);
    // A byte is a space where it xors to zero: its low seven bits added to
    // 0x7F set no high bit, and its own high bit is clear.
    const std::uint64_t x = word ^ (kEveryByte * ' ');
    const std::uint64_t spaces = ~(((x & ~kHighBitOfEach) + ~kHighBitOfEach) | x) & kHighBitOfEach;
    const std::uint64_t common = ~(high | letters | spaces) & kHighBitOfEach;
    const std::uint64_t stops = high | (letters & stop_letters) | (common & stop_common);
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
  }
  for (; i < n && p[i] < 0x80; ++i) {
    const std::uint8_t script = ascii[p[i]];
    if (script != kAnyScript && script != current) break;
  }
  return i;
}

}  // namespace

// One pass, one class lookup per character beyond ASCII, ASCII a word at a
// time; the stop flag is read where a run begins.
void run_unicode_scripts(std::string_view text, std::uint32_t base, std::vector<Span>& out,
                         const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  const std::uint8_t* const ascii = ascii_script_classes();
  const AsciiScripts classes{ascii['a'], ascii['.']};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t current = kAnyScript;  // the class of the open run; none open while kAnyScript
  std::uint32_t start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    i = ascii_run_end(p, i, n, current, classes, ascii);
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
