#include "walker/bpe_model.h"

#include <string>
#include <string_view>

#include "walker/code_point.h"

namespace walker {
namespace {

// Construction-time index from a symbol's string to its id; dropped once the
// model is built.
using SymbolIds = vocab_ir::StringMap<std::uint32_t>;

// Makes `symbol` findable from its code point when its string is exactly
// one well-formed code point (re-encoding the decoded value must give the
// same bytes, which rejects overlong and truncated forms).
void index_code_point(BpeModel& model, std::string_view text, std::uint32_t symbol) {
  if (text.empty() || text.size() != utf8_sequence_length(static_cast<unsigned char>(text[0]))) return;
  const char32_t cp = decode_code_point(text.data()).value;
  char utf8[4];
  if (cp > 0x10FFFF || std::string_view(utf8, encode_code_point(cp, utf8)) != text) return;
  if (cp < kFlatCodePoints) {
    model.flat_code_points[cp] = symbol;
  } else {
    model.other_code_points.insert_or_assign(cp, symbol);
  }
}

// A fresh symbol for `text`, which has none yet, not in the vocabulary so
// far. Symbol counts stay far below 2^32 - 1, so a pair key is never the
// table's empty key.
std::uint32_t add_symbol(BpeModel& model, SymbolIds& ids, std::string_view text) {
  const auto symbol = static_cast<std::uint32_t>(model.token_ids.size());
  model.token_ids.push_back(kNotInVocab);
  ids.emplace(std::string(text), symbol);
  index_code_point(model, text, symbol);
  return symbol;
}

std::uint32_t intern(BpeModel& model, SymbolIds& ids, std::string_view text) {
  if (const auto found = ids.find(text); found != ids.end()) return found->second;
  return add_symbol(model, ids, text);
}

void add_merges(BpeModel& model, SymbolIds& ids, const std::vector<vocab_ir::MergeRule>& merges) {
  std::string joined;
  for (const vocab_ir::MergeRule& rule : merges) {
    const std::uint32_t left = intern(model, ids, rule.left);
    const std::uint32_t right = intern(model, ids, rule.right);
    joined.assign(rule.left).append(rule.right);
    model.pairs.insert_or_assign(pair_key(left, right), MergeResult{rule.rank, intern(model, ids, joined)});
  }
}

}  // namespace

BpeModel build_bpe_model(const vocab_ir::VocabIr& ir) {
  BpeModel model;
  if (ir.kind != vocab_ir::ModelKind::Bpe) return model;
  model.pairs = U64Map<MergeResult>(ir.merges.size());
  model.flat_code_points.assign(kFlatCodePoints, kUnknownSymbol);
  model.token_ids.reserve(1 + ir.vocab.size() + ir.merges.size());
  model.token_ids.push_back(kNotInVocab);  // kUnknownSymbol
  SymbolIds ids;
  ids.reserve(ir.vocab.size() + ir.merges.size());
  // Vocabulary keys are distinct, so they need no lookup.
  for (const auto& [token, id] : ir.vocab) model.token_ids[add_symbol(model, ids, token)] = id;
  add_merges(model, ids, ir.merges);
  return model;
}

}  // namespace walker
