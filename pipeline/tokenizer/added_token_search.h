// Where the next added token stands in a text, with the flags applied as
// the reference applies them:
// - the leftmost, then longest, token of the matcher for the pass (raw text
//   or normalized text) is taken;
// - `single_word`: refused when the character before or after the match is
//   a word character; the search then resumes one byte after the match's
//   start (a shorter token at the same place is not tried);
// - special tokens are passed over when the call encodes them as text: the
//   search resumes at the end of the special token's match (so no token
//   inside it is found either);
// - `lstrip` widens the match over the whitespace before it, never before
//   the search's starting offset; `rstrip` over the whitespace after it.
// Whitespace is the White_Space property; word characters are letters
// (Alphabetic), decimal digits, connector punctuation, marks, ZWNJ and ZWJ.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "pipeline/tokenizer/added_vocabulary.h"
#include "pipeline/tokenizer/token_matcher.h"

namespace tokenizer {

// The next added token of `text` at or after `from` for the raw pass
// (`normalized` false) or the pass over normalized text, special tokens
// passed over with `skip_special`; `value` of the result is the token's id.
std::optional<TokenMatch> find_added_token_in(const AddedVocabulary& vocabulary, std::string_view text,
                                              std::size_t from, bool normalized, bool skip_special);

}  // namespace tokenizer
