// The decoder: the tokens of a sequence of ids back to text, through the
// steps a definition file names (its `decoder`, a Sequence of them flattened
// into one chain, since a Sequence only runs its members in turn).
//
// Each step maps the list of token strings to a new list, as the file's
// components are defined; the text is the final list joined without a
// separator. Without a decoder the tokens are joined with single spaces.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"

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
  std::string pattern;  // a literal; empty matches nothing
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
  bool present = false;     // false: the file has no decoder
  std::vector<Step> steps;  // may be empty (an empty Sequence), which still joins without spaces
};

// Decodes the file's `decoder` value (not null: the caller treats null as
// absent), with the options and defaults of each kind. Refuses, with
// value_error naming the place, an unknown `type`, a missing or mistyped
// required option, a `replacement` or `content` that is not exactly one
// character, an unknown prepend scheme, and `add_prefix_space: false` beside
// a scheme other than "never".
runeforge::Result<Decoder> decode_decoder(const definition::JsonDocument& document,
                                          const definition::JsonValue& value);

// The text of `tokens` (valid UTF-8 each) after every step. Errors: a Strip
// whose bounds overrun a token made only of its character (the file's
// definition has no answer there).
runeforge::Result<std::string> decode_tokens(const Decoder& decoder, std::vector<std::string> tokens);

}  // namespace decoders
