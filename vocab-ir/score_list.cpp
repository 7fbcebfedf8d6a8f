/*
 * Grows the token arena first, then records its new length with the score, which completes the
 * entry.
 */
#include "vocab-ir/score_list.h"

#include "module/error_chain.h"

namespace vocab_ir {

ScoreList::ScoreList(std::initializer_list<ScoreEntry> entries) {
  for (const auto& [token, score] : entries) emplace_back(token, score);
}

void ScoreList::emplace_back(std::string_view token, float score) {
  const std::string copy(token);
  begin_entry(copy);
  end_entry(score);
}

// Tokens "ab" then "c" get ends 2 and 3.
void ScoreList::end_entry(float score) { records_.push_back({runeforge::narrow_index(bytes_.size()), score}); }

}  // namespace vocab_ir
