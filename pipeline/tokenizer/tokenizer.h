// The whole definition file as one immutable tokenizer: the added tokens,
// normalizer, pre-tokenizer, model, post-processor and decoder of a file,
// applied in the order and with the results of the reference pipeline.
//
// A loaded Tokenizer never changes; every function here takes it by const
// reference and may run on many threads at once. Per-call buffers come from
// a small lock-free pool inside the tokenizer, so repeated calls allocate
// nothing once the pool is warm.
//
// Padding and truncation: a file's `padding` and `truncation` values (null
// or an object) are accepted and not applied. Ids are those of the reference
// with both switched off; no call pads or truncates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"

namespace tokenizer {

struct Tokenizer;  // immutable; defined in pipeline/tokenizer/assembled.h

}  // namespace tokenizer

// Deleting a Tokenizer needs its full definition, which only the pipeline
// sees: callers hold it through std::unique_ptr without including it.
template <>
struct std::default_delete<tokenizer::Tokenizer> {
  void operator()(tokenizer::Tokenizer* tokenizer) const noexcept;
};

namespace tokenizer {

// Reads, checks and compiles the definition file at `path` (bytes as
// os.fsencode gives them; no NUL). Errors: "failed to read file `{path}`"
// around the operating system's reason, "definition file is not valid UTF-8"
// around the byte offset, the JSON reader's syntax fault with its line and
// column, or "`{where}`: {what is wrong} (line L, column C)" for a missing,
// wrong or unsupported value.
runeforge::Result<std::unique_ptr<Tokenizer>> load_file(std::string_view path);
// The same from the JSON text itself (checked as UTF-8 first).
runeforge::Result<std::unique_ptr<Tokenizer>> load_text(std::string json);

// The error an encode call returns when it saw `stop` set; is_interruption
// tells it from every other error.
runeforge::ErrorChain interrupted();
bool is_interruption(const runeforge::ErrorChain& error);

// What an encode call asks beyond its texts.
struct EncodeOptions {
  bool add_special_tokens = true;      // the post-processor's special ids around the sequences
  bool encode_special_tokens = false;  // special added tokens in a text are text for the model
};

// Replaces `ids` with the ids of `text` (and of `*pair` as the second
// sequence when `pair` is non-null), with `options`. Both texts must be
// valid UTF-8. `stop` is read between segments and pieces; once it reads
// true the call returns interrupted() and `ids` holds an unspecified prefix.
runeforge::Status encode(const Tokenizer&, std::string_view text, const std::string_view* pair, EncodeOptions options,
                         const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids);

// Encodes every text over `threads` threads (0: the machine's cores; never
// more than the cores nor than the texts), as encode would one by one. Replaces `ids` and `offsets`: the ids of text i
// are ids[offsets[i], offsets[i+1]), offsets has texts.size() + 1 entries.
// The first error by text order is returned (interrupted() when `stop` was
// seen).
runeforge::Status encode_batch(const Tokenizer&, std::span<const std::string_view> texts, EncodeOptions options,
                               unsigned threads, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids,
                               std::vector<std::size_t>& offsets);
// The same for texts of which some have a second sequence: text i is
// encoded with pairs[i] as its pair where that holds one (`pairs` has an
// entry per text).
runeforge::Status encode_pair_batch(const Tokenizer&, std::span<const std::string_view> texts,
                                    std::span<const std::optional<std::string_view>> pairs, EncodeOptions options,
                                    unsigned threads, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids,
                                    std::vector<std::size_t>& offsets);

// The text of `ids`: ids no vocabulary holds are dropped, special added
// tokens too when `skip_special_tokens`; then the decoder chain (or, for a
// byte-level BPE, the tokens' bytes joined, invalid UTF-8 replaced by
// U+FFFD), as the reference decodes.
runeforge::Result<std::string> decode(const Tokenizer&, std::span<const std::uint32_t> ids, bool skip_special_tokens);

// Vocabulary lookups, added tokens first, then the model.
std::optional<std::uint32_t> token_to_id(const Tokenizer&, std::string_view token);
std::optional<std::string_view> id_to_token(const Tokenizer&, std::uint32_t id);
// The model's vocabulary, plus every added token the model lacks when
// `with_added_tokens`.
std::size_t vocab_size(const Tokenizer&, bool with_added_tokens = true);

}  // namespace tokenizer
