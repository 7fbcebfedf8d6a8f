#include "pipeline/regex/pattern.h"

#include <pcre2.h>

#include <algorithm>
#include <utility>

#include "pipeline/interrupt/stop_check.h"
#include "walker/code_point.h"

namespace regex {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

// The oracle gives up after 100M backtracking steps per search; PCRE2 counts
// its steps alike, so the same bound refuses no text the oracle accepts by
// much.
constexpr std::uint32_t kMatchLimit = 100'000'000;
// Used only when a search overflows the JIT's default 32 KiB stack.
constexpr std::size_t kJitStackStart = 64 * 1024;
constexpr std::size_t kJitStackMax = 256 * 1024 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  return length < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer));
}

ErrorChain pattern_error(std::string_view pattern, std::string_view reason) {
  std::string message = "regex `";
  message += pattern;
  message += "`: ";
  message += reason;
  return ErrorChain::from_message(std::move(message));
}

struct MatchData {
  pcre2_match_data* data;
  MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// A JIT stack larger than the default, with the context that lends it to
// the matcher; made only by the searches that need it.
struct LargeStack {
  pcre2_jit_stack* stack = nullptr;
  pcre2_match_context* context = nullptr;
  explicit LargeStack(const pcre2_match_context* limits) {
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    context = pcre2_match_context_copy(const_cast<pcre2_match_context*>(limits));
    if (!stack || !context) {
      release();
      throw std::bad_alloc();
    }
    pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~LargeStack() { release(); }
  void release() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
  }
  LargeStack(const LargeStack&) = delete;
  LargeStack& operator=(const LargeStack&) = delete;
};

// Whether a match may begin somewhere in `text`. Plans that run a pattern
// after other steps call it once per short span, most of which (a word
// where the pattern wants digits) hold no byte a match begins with; for
// them this scan replaces the match data's allocation and the engine's call.
bool may_match(const Pattern& pattern, std::string_view text) {
  if (!pattern.first_bytes_known) return true;
  return std::any_of(text.begin(), text.end(),
                     [&](char c) { return pattern.first_bytes[static_cast<unsigned char>(c)]; });
}

}  // namespace

Result<Pattern> compile_pattern(std::string_view pattern, Syntax syntax) {
  RUNEFORGE_TRY(Translation translation, translate_pattern(pattern, syntax));
  std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> compile_context(
      pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
  if (!compile_context) throw std::bad_alloc();
  pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_LF);
  std::uint32_t options =
      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_EXTENDED_CLASS;
  if (translation.multi_line) options |= PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translation.pcre2_pattern.data()),
                                   translation.pcre2_pattern.size(), options, &error_code, &error_offset,
                                   compile_context.get());
  if (!code) {
    if (error_code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    return pattern_error(pattern, pcre2_message(error_code));
  }
  Pattern compiled;
  compiled.code.reset(code, pcre2_code_free);
  // Without JIT (a machine that forbids executable memory) the interpreter
  // gives the same matches, only slower.
  compiled.jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  pcre2_match_context* limits = pcre2_match_context_create(nullptr);
  if (!limits) throw std::bad_alloc();
  compiled.limits.reset(limits, pcre2_match_context_free);
  pcre2_set_match_limit(limits, kMatchLimit);
  const std::uint8_t* first_bytes = nullptr;  // bit b % 8 of its byte b / 8 for byte b
  if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &first_bytes) == 0 && first_bytes) {
    for (unsigned b = 0; b < 256; ++b) compiled.first_bytes[b] = (first_bytes[b / 8] >> (b % 8) & 1) != 0;
    compiled.first_bytes_known = true;
  }
  compiled.scanner = recognize_scanner(pattern);
  compiled.source = std::string(pattern);
  compiled.syntax = syntax;
  return compiled;
}

namespace detail {

Status find_all(const Pattern& pattern, std::string_view text, void* context, MatchSink sink,
                const std::atomic<bool>* stop) {
  if (pattern.scanner.kind != ScannerKind::None) {
    scan(pattern.scanner, text, context, sink);
    return Status::success();
  }
  if (!may_match(pattern, text)) return Status::success();
  const pcre2_code* code = pattern.code.get();
  MatchData match(code);
  std::unique_ptr<LargeStack> large_stack;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t from = 0;
  std::size_t previous_end = 0;
  bool any_match = false;
  interrupt::StopCheck check(stop);
  while (from <= text.size() && !check.due(from)) {
    pcre2_match_context* limits =
        large_stack ? large_stack->context : const_cast<pcre2_match_context*>(pattern.limits.get());
    // The JIT's own entry skips pcre2_match's checks of the arguments, a
    // tenth of the time on short pieces; the subject is valid UTF-8 already.
    const int rc = pattern.jit ? pcre2_jit_match(code, subject, text.size(), from, 0, match.data, limits)
                               : pcre2_match(code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, match.data, limits);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !large_stack) {
      large_stack = std::make_unique<LargeStack>(pattern.limits.get());
      continue;
    }
    if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    if (rc < 0) return pattern_error(pattern.source, "matching failed: " + pcre2_message(rc));
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.data);
    const std::size_t begin = span[0];
    const std::size_t end = span[1];
    if (begin == end) {
      from = end < text.size() ? end + walker::utf8_sequence_length(static_cast<unsigned char>(text[end]))
                               : end + 1;
      if (any_match && end == previous_end) continue;
    } else {
      from = end;
    }
    previous_end = end;
    any_match = true;
    sink(context, begin, end);
  }
  return Status::success();
}

}  // namespace detail
}  // namespace regex
