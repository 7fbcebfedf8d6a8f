/*
 * Decodes ids along one of two paths, chosen by the tokenizer's `byte_level`: one gathers bytes
 * and repairs them once at the end, the other gathers token strings for the decoder or a plain
 * join.
 */
#include "pipeline/tokenizer/decode_ids.h"

#include <vector>

#include "pipeline/byte-alphabet/byte_alphabet.h"
#include "pipeline/byte-alphabet/utf8_lossy.h"
#include "vocab-ir/utf8.h"

namespace tokenizer {
namespace {

std::string decode_byte_level(const Tokenizer& tokenizer, std::span<const std::uint32_t> ids,
                              bool skip_special_tokens) {
  std::string bytes;
  bytes.reserve(ids.size() * 4);
  for (const std::uint32_t id : ids) {
    const AddedToken* added = find_added_token(tokenizer.added, id);
    // Tested before the model lookup, so a special token the model also holds is dropped too.
    if (skip_special_tokens && added != nullptr && added->flags.special) continue;
    if (const auto token = models::id_to_token(tokenizer.model, id)) {
      byte_alphabet::append_token_bytes(*token, bytes);
    } else if (added != nullptr) {
      bytes += added->form;
    }
  }
  // Checked on the joined bytes, since one character may be split over tokens: E2 82 from one and
  // AC from the next form a valid euro sign.
  if (!vocab_ir::find_invalid_utf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size() + 16);
  byte_alphabet::append_utf8_lossy(bytes, text);
  return text;
}

}  // namespace

runeforge::Result<std::string> decode_ids(const Tokenizer& tokenizer, std::span<const std::uint32_t> ids,
                                          bool skip_special_tokens) {
  if (tokenizer.byte_level) return decode_byte_level(tokenizer, ids, skip_special_tokens);
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (const AddedToken* added = find_added_token(tokenizer.added, id)) {
      // A skipped special token does not fall through to the model's entry for the same id.
      if (!skip_special_tokens || !added->flags.special) tokens.push_back(added->form);
    } else if (const auto token = models::id_to_token(tokenizer.model, id)) {
      tokens.emplace_back(*token);
    }
  }
  if (tokenizer.decoder) return decoders::decode_tokens(*tokenizer.decoder, std::move(tokens));
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) text += ' ';
    text += tokens[i];
  }
  return text;
}

}  // namespace tokenizer
