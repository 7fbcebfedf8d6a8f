#include "vocab-ir/vocab_ir.h"

#include <optional>
#include <string_view>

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

// Splits at the first space only; without one, the whole text is the left
// part.
void split_joined(std::string_view text, MergeRule& rule) {
  const std::size_t space = text.find(' ');
  rule.left.assign(text.substr(0, space));
  if (space != std::string_view::npos) rule.right.assign(text.substr(space + 1));
}

// Ranks are positions in the file, whatever form each rule was written in.
// Each rule is filled in place, so no string is built twice.
std::vector<MergeRule> rank_merges(std::vector<HfMergeItem>& items) {
  std::vector<MergeRule> rules(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    MergeRule& rule = rules[i];
    rule.rank = static_cast<std::uint32_t>(i);
    if (const auto* joined = std::get_if<JoinedMerge>(&items[i])) {
      split_joined(joined->text, rule);
    } else {
      auto& pair = std::get<PairMerge>(items[i]);
      rule.left = std::move(pair.first);
      rule.right = std::move(pair.second);
    }
  }
  return rules;
}

std::optional<ErrorChain> missing_score_token(const VocabIr& ir) {
  for (const auto& [token, score] : ir.scores) {
    if (!ir.vocab.contains(token)) {
      return ErrorChain::from_message(format_message("unigram score token `{}` missing from vocab table", token));
    }
  }
  return std::nullopt;
}

}  // namespace

runeforge::Result<VocabIr> build_vocab_ir(HfModel model) {
  const std::optional<ModelKind> kind = kind_of(model.type);
  if (!kind) return ErrorChain::from_message(format_message("unsupported model type: {}", model.type));
  VocabIr ir;
  ir.kind = *kind;
  if (ir.kind == ModelKind::Bpe && model.merges) ir.merges = rank_merges(*model.merges);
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
