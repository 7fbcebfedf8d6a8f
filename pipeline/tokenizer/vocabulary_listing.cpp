#include "pipeline/tokenizer/vocabulary_listing.h"

#include "pipeline/tokenizer/assembled.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer {
namespace {

// The model tokens an added token stands in for, as the reference hides
// them: the content of a raw token, the declared content of a normalized
// token whose normal form differs from it, and the normal form of the first
// normalized token of that form when its content is that form.
vocab_ir::StringMap<bool> hidden_model_tokens(const AddedVocabulary& added) {
  vocab_ir::StringMap<bool> hidden(added.tokens.size());
  for (std::uint32_t i = 0; i < added.tokens.size(); ++i) {
    const AddedToken& token = added.tokens[i];
    if (!token.flags.normalized || token.form != token.content || is_listed(added, i)) {
      hidden.insert_or_assign(token.content, true);
    }
  }
  return hidden;
}

}  // namespace

void list_vocabulary(const Tokenizer& tokenizer, bool with_added_tokens,
                     const std::function<void(std::string_view token, std::uint32_t id)>& on_token) {
  const AddedVocabulary& added = tokenizer.added;
  const vocab_ir::StringMap<bool> hidden =
      with_added_tokens ? hidden_model_tokens(added) : vocab_ir::StringMap<bool>();
  const std::size_t model_size = models::vocab_size(tokenizer.model);
  for (std::uint32_t id = 0; id < model_size; ++id) {
    const std::optional<std::string_view> token = models::id_to_token(tokenizer.model, id);
    if (token && !hidden.contains(*token)) on_token(*token, id);
  }
  if (!with_added_tokens) return;
  for (std::uint32_t i = 0; i < added.tokens.size(); ++i) {
    if (is_listed(added, i)) on_token(added.tokens[i].content, added.tokens[i].id);
  }
}

std::span<const AddedToken> added_tokens(const Tokenizer& tokenizer) { return tokenizer.added.tokens; }

bool is_special_token(const Tokenizer& tokenizer, std::uint32_t id) {
  const AddedToken* added = find_added_token(tokenizer.added, id);
  return added != nullptr && added->flags.special;
}

}  // namespace tokenizer
