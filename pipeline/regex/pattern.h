// Patterns of the oracle's dialect, run by PCRE2.
//
// A Pattern is compiled once, at load, and then only read: every search
// allocates its own match data, so one Pattern serves many threads at once.
// Matching follows the oracle's find_iter exactly: leftmost-first matches,
// left to right, without overlaps; an empty match is reported unless it
// ends where the previous match ended, and after an empty match the search
// resumes one code point further on.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "module/error_chain.h"
#include "pipeline/regex/scanners.h"
#include "pipeline/regex/translate.h"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace regex {

struct Pattern {
  std::string source;  // the pattern as the file wrote it, for messages
  Syntax syntax = Syntax::FancyRegex;
  std::shared_ptr<const pcre2_real_code_8> code;            // JIT-compiled where the machine allows
  bool jit = false;                                         // it was
  std::shared_ptr<const pcre2_real_match_context_8> limits; // the match limits every search uses
  Scanner scanner;  // a hand-written scanner that stands for this pattern, used in place of PCRE2
  // The bytes a match can begin with, when PCRE2's study of the pattern
  // listed them: a text with none of them has no match, and is answered
  // without a call.
  std::array<bool, 256> first_bytes{};
  bool first_bytes_known = false;
};

// Compiles `pattern`, written in `syntax` (see translate.h), and picks the
// scanner for it when there is one. Errors name the pattern and say what has
// no exact translation, or PCRE2's reason.
runeforge::Result<Pattern> compile_pattern(std::string_view pattern, Syntax syntax = Syntax::FancyRegex);

namespace detail {
using MatchSink = void (*)(void* context, std::size_t begin, std::size_t end);
runeforge::Status find_all(const Pattern& pattern, std::string_view text, void* context, MatchSink sink,
                           const std::atomic<bool>* stop);
}  // namespace detail

// Calls on_match(begin, end), byte offsets into `text` (valid UTF-8), for
// every match as the oracle's find_iter gives them (see above). Once
// `stop` (if given) is set, the search may end early, having reported only
// some matches. Errors: the match limit was reached (the message names the
// pattern).
template <class OnMatch>
runeforge::Status find_all(const Pattern& pattern, std::string_view text, OnMatch&& on_match,
                           const std::atomic<bool>* stop = nullptr) {
  using Callback = std::remove_reference_t<OnMatch>;
  void* context = const_cast<void*>(static_cast<const void*>(&on_match));
  return detail::find_all(pattern, text, context, [](void* context, std::size_t begin, std::size_t end) {
    (*static_cast<Callback*>(context))(begin, end);
  }, stop);
}

}  // namespace regex
