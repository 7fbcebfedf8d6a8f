// The decoder: the tokens of a sequence of ids back to text, through the
// steps a definition file names (its `decoder`, a Sequence of them flattened
// into one chain, since a Sequence only runs its members in turn).
//
// Each step maps the list of token strings to a new list, as the file's
// components are defined; the text is the final list joined without a
// separator. (A file without a decoder joins its tokens with single spaces:
// that is the tokenizer's, which holds no Decoder then.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/regex/pattern.h"

namespace decoders {

// Byte-level characters back to bytes, all tokens fused into one text; a
// token with a character outside the alphabet keeps its own bytes.
struct ByteLevelStep {};
// Runs of "<0xNN>" tokens back to the text their bytes spell.
struct ByteFallbackStep {};
// All tokens into one.
struct FuseStep {};
struct WordPieceStep {
  std::string prefix;  // a token starting with it joins the one before; others get a space
  bool cleanup = true;  // drops the spaces tokenization put before punctuation and contractions
};
struct MetaspaceStep {
  std::string replacement;  // one character, UTF-8, back to a space
  bool drop_in_first = true;  // its occurrences in the first token are removed (prepend scheme not "never")
};
struct StripStep {
  char32_t content = U' ';
  std::size_t start = 0;  // at most this many leading `content` characters are removed
  std::size_t stop = 0;   // and at most this many trailing ones
};
struct ReplaceStep {
  std::string pattern;                 // a literal (when `regex` is empty); an empty one matches nothing
  std::optional<regex::Pattern> regex;  // the compiled pattern of a `Regex`
  std::string content;
};
struct BpeSuffixStep {
  std::string suffix;  // a space in every token but the last, which loses it
};
struct CtcStep {
  std::string pad_token;
  std::string word_delimiter_token;
  bool cleanup = true;
};

using Step = std::variant<ByteLevelStep, ByteFallbackStep, FuseStep, WordPieceStep, MetaspaceStep, StripStep,
                          ReplaceStep, BpeSuffixStep, CtcStep>;

struct Decoder {
  std::vector<Step> steps;  // may be empty (an empty Sequence): the tokens are joined as they are
};

// Decodes the file's `decoder` value (not null: the caller treats null as
// absent), with the options and defaults of each kind. Refuses, with
// value_error naming the place, an unknown `type`, a missing or mistyped
// required option, a `replacement` or `content` that is not exactly one
// character, an unknown prepend scheme, `add_prefix_space: false` beside a
// scheme other than "never", and a pattern the pattern engine cannot compile
// exactly. A `{"Regex": "..."}` pattern is one of a file of the older layout
// (no `version`, or "1.0"): its dialect is Oniguruma's.
runeforge::Result<Decoder> decode_decoder(const definition::JsonDocument& document,
                                          const definition::JsonValue& value);

// The text of `tokens` (valid UTF-8 each) after every step. Errors: a Strip
// whose bounds overrun a token made only of its character (the file's
// definition has no answer there), a pattern reaching its match limit.
runeforge::Result<std::string> decode_tokens(const Decoder& decoder, std::vector<std::string> tokens);

}  // namespace decoders
