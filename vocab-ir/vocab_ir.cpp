#include "vocab-ir/vocab_ir.h"

#include <optional>
#include <string_view>

#include "module/messages.h"

namespace vocab_ir {
namespace {

using runeforge::ErrorChain;
using runeforge::format_message;

// Exact, bytewise: nothing is trimmed or case-folded.
std::optional<ModelKind> kind_of(std::string_view type) {
  if (type == "BPE") return ModelKind::Bpe;
  if (type == "WordPiece") return ModelKind::WordPiece;
  if (type == "Unigram") return ModelKind::Unigram;
  return std::nullopt;
}

// Files list their scores in the order of their vocab, and the map numbers
// its entries in file order, so the i-th score is usually for entry i: a
// comparison with that entry's key spares a hashed lookup per score.
bool in_vocab(const StringMap<std::uint32_t>& vocab, std::size_t i, std::string_view token) {
  return (i < vocab.size() && vocab.key_at(i) == token) || vocab.contains(token);
}

std::optional<ErrorChain> missing_score_token(const VocabIr& ir) {
  for (std::size_t i = 0; i < ir.scores.size(); ++i) {
    const std::string_view token = ir.scores[i].first;
    if (!in_vocab(ir.vocab, i, token)) {
      return ErrorChain::from_message(format_message(runeforge::messages::kScoreTokenMissing, token));
    }
  }
  return std::nullopt;
}

}  // namespace

runeforge::Result<VocabIr> build_vocab_ir(HfModel model) {
  const std::optional<ModelKind> kind = kind_of(model.type);
  if (!kind) return ErrorChain::from_message(format_message(runeforge::messages::kUnsupportedModel, model.type));
  VocabIr ir;
  ir.kind = *kind;
  if (ir.kind == ModelKind::Bpe && model.merges) ir.merges = MergeRules(std::move(*model.merges));
  if (ir.kind == ModelKind::Unigram && model.vocab_scores) ir.scores = std::move(*model.vocab_scores);
  // What the kind does not use goes now rather than with the caller's statement.
  model.merges.reset();
  model.vocab_scores.reset();
  ir.vocab = std::move(model.vocab);
  ir.continuing_subword_prefix = std::move(model.continuing_subword_prefix);
  if (std::optional<ErrorChain> missing = missing_score_token(ir)) return std::move(*missing);
  return ir;
}

}  // namespace vocab_ir
