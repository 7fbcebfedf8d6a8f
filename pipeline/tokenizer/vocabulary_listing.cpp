#include "pipeline/tokenizer/vocabulary_listing.h"

#include "pipeline/tokenizer/assembled.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer {

void list_vocabulary(const Tokenizer& tokenizer, bool with_added_tokens,
                     const std::function<void(std::string_view token, std::uint32_t id)>& on_token) {
  vocab_ir::StringMap<std::uint32_t> declared;
  if (with_added_tokens) {
    declared.reserve(tokenizer.added.tokens.size());
    for (const AddedToken& token : tokenizer.added.tokens) declared.emplace(token.content, token.id);
  }
  const std::size_t model_size = models::vocab_size(tokenizer.model);
  for (std::uint32_t id = 0; id < model_size; ++id) {
    const std::optional<std::string_view> token = models::id_to_token(tokenizer.model, id);
    if (token && !declared.contains(*token)) on_token(*token, id);
  }
  if (!with_added_tokens) return;
  for (const AddedToken& token : tokenizer.added.tokens) on_token(token.content, token.id);
}

}  // namespace tokenizer
