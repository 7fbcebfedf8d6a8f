/*
 * Implements the public calls as thin layers over the loader, the encode driver and the decoder.
 * Both load functions report invalid UTF-8 in their own words, then share load_checked, which
 * parses the JSON and assembles the tokenizer. encode borrows buffers from the tokenizer's pool
 * for one call, while both batch forms go to encode_texts. Lookups ask the added tokens before the
 * model, so an added token wins over a model token of the same string or id.
 */
#include "pipeline/tokenizer/tokenizer.h"

#include "pipeline/definition/json_value.h"
#include "pipeline/tokenizer/assembled.h"
#include "pipeline/tokenizer/decode_ids.h"
#include "pipeline/tokenizer/encode_batch.h"
#include "pipeline/tokenizer/encode_driver.h"
#include "pipeline/tokenizer/load.h"
#include "vocab-ir/file_reader.h"
#include "vocab-ir/utf8.h"

void std::default_delete<tokenizer::Tokenizer>::operator()(tokenizer::Tokenizer* tokenizer) const noexcept {
  delete tokenizer;
}

namespace tokenizer {
namespace {

// Serves both as the text of the interruption error and as the mark it is known by.
// is_interruption compares the whole rendered message, so wrapping the error or adding a prefix on
// its way up would stop it from being recognised.
constexpr std::string_view kInterrupted = "interrupted";

// The message of `error` with the lower-level reason it wraps, which a
// rendered chain would otherwise hide: "failed to read file `x`: No such
// file or directory".
runeforge::ErrorChain with_reason(runeforge::ErrorChain error, std::string_view prefix) {
  std::string message(prefix);
  message += error.render();
  if (error.shape() == runeforge::ErrorShape::Context) {
    message += ": ";
    message += error.lower()->description;
  }
  // The result is a plain message whose lower reason survives only as text, so a caller that needs
  // the facility must read it before this call, as load_file does.
  return runeforge::ErrorChain::from_message(std::move(message));
}

runeforge::Result<std::unique_ptr<Tokenizer>> load_checked(std::string text) {
  auto document = definition::parse_json_document(std::move(text));
  // Only syntax faults get this prefix; errors from assemble pass on unchanged.
  if (!document.ok()) return with_reason(std::move(document).error(), "definition file is not valid JSON: ");
  return assemble(document.value());
}

}  // namespace

runeforge::Result<std::unique_ptr<Tokenizer>> load_file(std::string_view path) {
  auto text = vocab_ir::read_vocab_file(path);
  if (!text.ok()) {
    const runeforge::LowerLevelError* lower = text.error().lower();
    // lower() may be null, so it is tested first. A UTF-8 fault is told apart by its facility and
    // gets its own message; other read failures keep theirs, with the reason added.
    if (lower != nullptr && lower->facility == runeforge::Facility::Utf8) {
      return runeforge::ErrorChain::from_message("definition file is not valid UTF-8: " + lower->description);
    }
    return with_reason(std::move(text).error(), "");
  }
  return load_checked(std::move(text).value());
}

runeforge::Result<std::unique_ptr<Tokenizer>> load_text(std::string json) {
  // Must run before json is moved from below; load_checked expects its callers to have dealt with
  // UTF-8 faults.
  if (const auto invalid = vocab_ir::find_invalid_utf8(json)) {
    return runeforge::ErrorChain::from_message("definition text is not valid UTF-8: " +
                                               std::string(runeforge::ErrorChain::from_utf8(*invalid).render()));
  }
  return load_checked(std::move(json));
}

runeforge::ErrorChain interrupted() { return runeforge::ErrorChain::from_message(std::string(kInterrupted)); }

bool is_interruption(const runeforge::ErrorChain& error) {
  return error.shape() == runeforge::ErrorShape::Message && error.render() == kInterrupted;
}

runeforge::Status encode(const Tokenizer& tokenizer, std::string_view text, const std::string_view* pair,
                         EncodeOptions options, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids) {
  // The lease gives the buffers back on every return path, errors included. The pool changes
  // although the tokenizer is const; its atomic slots let concurrent calls share it.
  ScratchLease lease(tokenizer.scratch);
  ids.clear();
  return encode_with(tokenizer, text, pair, options, lease.get(), stop, ids);
}

runeforge::Status encode_batch(const Tokenizer& tokenizer, std::span<const std::string_view> texts,
                               EncodeOptions options, unsigned threads, const std::atomic<bool>& stop,
                               std::vector<std::uint32_t>& ids, std::vector<std::size_t>& offsets) {
  // The empty span stands in for the pairs, as no text here has a second sequence.
  return encode_texts(tokenizer, texts, {}, options, threads, stop, ids, offsets);
}

runeforge::Status encode_pair_batch(const Tokenizer& tokenizer, std::span<const std::string_view> texts,
                                    std::span<const std::optional<std::string_view>> pairs, EncodeOptions options,
                                    unsigned threads, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids,
                                    std::vector<std::size_t>& offsets) {
  return encode_texts(tokenizer, texts, pairs, options, threads, stop, ids, offsets);
}

runeforge::Result<std::string> decode(const Tokenizer& tokenizer, std::span<const std::uint32_t> ids,
                                      bool skip_special_tokens) {
  return decode_ids(tokenizer, ids, skip_special_tokens);
}

std::optional<std::uint32_t> token_to_id(const Tokenizer& tokenizer, std::string_view token) {
  if (const auto id = added_token_id(tokenizer.added, token)) return id;
  return models::token_to_id(tokenizer.model, token);
}

std::optional<std::string_view> id_to_token(const Tokenizer& tokenizer, std::uint32_t id) {
  // Returns form, which can differ from content for a normalized token; list_vocabulary reports
  // content instead. The view is no copy, so the tokenizer must outlive it.
  if (const AddedToken* added = find_added_token(tokenizer.added, id)) return std::string_view(added->form);
  return models::id_to_token(tokenizer.model, id);
}

std::size_t vocab_size(const Tokenizer& tokenizer, bool with_added_tokens) {
  return with_added_tokens ? tokenizer.vocab_size_with_added : models::vocab_size(tokenizer.model);
}

}  // namespace tokenizer
