#include "walker/bpe_model.h"

#include <string>
#include <string_view>

#include "module/error_chain.h"
#include "walker/code_point.h"

namespace walker {
namespace {

using Vocab = vocab_ir::StringMap<std::uint32_t>;

// Symbols 1 .. n are the n vocabulary entries in the map's own dense
// numbering, so the vocabulary costs no index of its own and a string is
// hashed once per lookup; strings outside it (merge parts and joins that are
// no token) are numbered on from n + 1 in a small construction-time map.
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

// The symbol of `text` (whose vocabulary hash is `hash`), numbered now when
// it has none yet. Symbol numbers stay below 2^32 - 1 (checked), so a pair
// key is never the table's empty key.
std::uint32_t intern(BpeModel& model, SymbolTable& table, std::string_view text, std::uint64_t hash) {
  if (const std::size_t entry = table.vocab.index_of(text, hash); entry != Vocab::kNoIndex) {
    return static_cast<std::uint32_t>(entry + 1);
  }
  const std::uint32_t symbol = runeforge::narrow_index(model.token_ids.size());
  const auto [found, inserted] = table.others.emplace(text, symbol);
  if (!inserted) return found->second;
  model.token_ids.push_back(kNotInVocab);
  index_code_point(model, text, symbol);
  return symbol;
}

// A rule whose three strings are hashed and whose table slots are on their
// way into the cache.
struct PendingRule {
  std::string joined;  // left followed by right
  std::uint64_t hashes[3];
};

void prepare(const Vocab& vocab, const vocab_ir::MergeRule& rule, PendingRule& pending) {
  pending.joined.assign(rule.left).append(rule.right);
  const std::string_view texts[3] = {rule.left, rule.right, pending.joined};
  for (int i = 0; i < 3; ++i) {
    pending.hashes[i] = vocab.hash_function()(texts[i]);
    vocab.prefetch(pending.hashes[i]);
  }
}

void add_merge(BpeModel& model, SymbolTable& table, const vocab_ir::MergeRule& rule, const PendingRule& pending) {
  const std::uint32_t left = intern(model, table, rule.left, pending.hashes[0]);
  const std::uint32_t right = intern(model, table, rule.right, pending.hashes[1]);
  const std::uint32_t joined = intern(model, table, pending.joined, pending.hashes[2]);
  model.pairs.insert_or_assign(pair_key(left, right), MergeResult{rule.rank, joined});
}

// Three lookups per rule at random places of the vocabulary's table would
// each wait for memory; the rule kAhead places on is prepared (hashed, its
// slots prefetched) before each rule is added, so the waits overlap.
void add_merges(BpeModel& model, SymbolTable& table, const std::vector<vocab_ir::MergeRule>& merges) {
  constexpr std::size_t kAhead = 16;
  PendingRule pending[kAhead];
  for (std::size_t i = 0; i < merges.size() && i < kAhead; ++i) prepare(table.vocab, merges[i], pending[i]);
  for (std::size_t i = 0; i < merges.size(); ++i) {
    add_merge(model, table, merges[i], pending[i % kAhead]);
    if (i + kAhead < merges.size()) prepare(table.vocab, merges[i + kAhead], pending[i % kAhead]);
  }
}

}  // namespace

BpeModel build_bpe_model(const vocab_ir::VocabIr& ir) {
  BpeModel model;
  if (ir.kind != vocab_ir::ModelKind::Bpe) return model;
  model.pairs = U64Map<MergeResult>(ir.merges.size());
  model.flat_code_points.assign(kFlatCodePoints, kUnknownSymbol);
  model.token_ids.reserve(1 + ir.vocab.size());
  model.token_ids.push_back(kNotInVocab);  // kUnknownSymbol
  for (std::size_t entry = 0; entry < ir.vocab.size(); ++entry) {
    const std::uint32_t symbol = runeforge::narrow_index(model.token_ids.size());
    model.token_ids.push_back(ir.vocab.value_at(entry));
    index_code_point(model, ir.vocab.key_at(entry), symbol);
  }
  SymbolTable table{ir.vocab, {}};
  add_merges(model, table, ir.merges);
  return model;
}

}  // namespace walker
