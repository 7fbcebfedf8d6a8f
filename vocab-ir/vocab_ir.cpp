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
// part. The left part keeps the text's own buffer.
MergeRule split_joined(std::string text, std::uint32_t rank) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return MergeRule{std::move(text), {}, rank};
  std::string right = text.substr(space + 1);
  text.resize(space);
  return MergeRule{std::move(text), std::move(right), rank};
}

MergeRule to_rule(HfMergeItem& item, std::uint32_t rank) {
  if (auto* joined = std::get_if<JoinedMerge>(&item)) return split_joined(std::move(joined->text), rank);
  auto& pair = std::get<PairMerge>(item);
  return MergeRule{std::move(pair.first), std::move(pair.second), rank};
}

// Ranks are positions in the file, whatever form each rule was written in.
std::vector<MergeRule> rank_merges(std::vector<HfMergeItem>& items) {
  std::vector<MergeRule> rules;
  rules.reserve(items.size());
  for (HfMergeItem& item : items) rules.push_back(to_rule(item, static_cast<std::uint32_t>(rules.size())));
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
