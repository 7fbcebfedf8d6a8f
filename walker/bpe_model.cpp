#include "walker/bpe_model.h"

#include <string>
#include <string_view>

#include "module/error_chain.h"
#include "walker/code_point.h"
#include "walker/whole_tokens.h"

namespace walker {
namespace {

using Vocab = vocab_ir::StringMap<std::uint32_t>;

// The vocabulary numbers its own entries' symbols; the strings outside it
// (merge parts and joins that are no token) are numbered in a small
// construction-time map.
struct SymbolTable {
  const Vocab& vocab;
  vocab_ir::StringMap<std::uint32_t> others;
};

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

// The symbol of `text`, numbered now when it has none yet. Symbol numbers
// stay below 2^32 - 1 (checked), so a pair key is never the table's empty
// key.
std::uint32_t intern(BpeModel& model, SymbolTable& table, std::string_view text) {
  if (const std::size_t entry = table.vocab.index_of(text); entry != Vocab::kNoIndex) return entry_symbol(entry);
  const std::uint32_t symbol = runeforge::narrow_index(model.token_ids.size());
  const auto [found, inserted] = table.others.emplace(text, symbol);
  if (!inserted) return found->second;
  model.token_ids.push_back(kNotInVocab);
  index_code_point(model, text, symbol);
  return symbol;
}

// Whether `text` is `left` followed by `right`.
bool is_join(std::string_view text, std::string_view left, std::string_view right) {
  return text.size() == left.size() + right.size() && text.starts_with(left) && text.ends_with(right);
}

// Trainers give the result of each rule the id after the result of the
// rule before, and definition files list the vocabulary in id order, so the
// join of a rule is usually the vocabulary entry after the previous join
// (for every rule of the published files). That entry is tested first,
// reading the vocabulary front to back instead of hashing into it.
std::uint32_t intern_join(BpeModel& model, SymbolTable& table, const vocab_ir::MergeRule& rule,
                          std::size_t& next_join, std::string& joined) {
  std::uint32_t join;
  if (next_join < table.vocab.size() && is_join(table.vocab.key_at(next_join), rule.left, rule.right)) {
    join = entry_symbol(next_join);
  } else {
    join = intern(model, table, joined.assign(rule.left).append(rule.right));
  }
  if (is_entry_symbol(join, table.vocab.size())) next_join = symbol_entry(join) + 1;
  return join;
}

struct ResolvedRule {
  std::uint64_t pair;
  MergeResult result;
};

// Each pair goes into the table at a random slot, which would be a wait for
// memory per rule; instead the slot is prefetched as soon as the pair is
// known and the pair inserted kLag rules later. Insertions keep file order,
// so a repeated pair still keeps its later rule.
void add_merges(BpeModel& model, SymbolTable& table, const vocab_ir::MergeRules& merges) {
  constexpr std::size_t kLag = 16;
  ResolvedRule waiting[kLag];
  std::size_t next_join = 0;  // the entry after the previous join
  std::string joined;
  for (std::size_t i = 0; i < merges.size() + kLag; ++i) {
    ResolvedRule& resolved = waiting[i % kLag];  // rule i - kLag until replaced by rule i
    if (i >= kLag) model.pairs.insert_or_assign(resolved.pair, resolved.result);
    if (i >= merges.size()) continue;
    const vocab_ir::MergeRule rule = merges[i];
    const std::uint32_t left = intern(model, table, rule.left);
    const std::uint32_t right = intern(model, table, rule.right);
    resolved = {pair_key(left, right), MergeResult{rule.rank, intern_join(model, table, rule, next_join, joined)}};
    model.pairs.prefetch(resolved.pair);
  }
}

}  // namespace

BpeModel build_bpe_model(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt) {
  BpeModel model;
  if (ir.kind != vocab_ir::ModelKind::Bpe) return model;
  model.pairs = U64Map<MergeResult>(ir.merges.size());
  model.flat_code_points.assign(kFlatCodePoints, kUnknownSymbol);
  model.token_ids.reserve(1 + ir.vocab.size());
  model.token_ids.push_back(kNotInVocab);  // kUnknownSymbol
  for (std::size_t entry = 0; entry < ir.vocab.size(); ++entry) {
    model.token_ids.push_back(ir.vocab.value_at(entry));  // at entry_symbol(entry)
    index_code_point(model, ir.vocab.key_at(entry), entry_symbol(entry));
  }
  SymbolTable table{ir.vocab, {}};
  add_merges(model, table, ir.merges);
  mark_whole_tokens(ir.vocab, model, interrupt);
  return model;
}

}  // namespace walker
