#include "walker/whole_tokens.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "walker/bpe_encoder.h"

namespace walker {
namespace {

// A symbol's `made`: 0 for a code point, made before any merge; rank + 1
// for a symbol made by the rule of that rank; kNotMade for one that no rule
// makes.
constexpr std::uint32_t kNotMade = ~std::uint32_t{0};

// The rule of least rank whose join is the symbol, if any: the table's
// order would do as well, but would make the proofs depend on the seed.
struct Derivation {
  std::uint32_t left = kUnknownSymbol;
  std::uint32_t right = kUnknownSymbol;
  std::uint32_t made = kNotMade;
};

struct Derivations {
  std::vector<Derivation> of;          // by symbol
  std::vector<std::uint32_t> by_rank;  // the join of each rank's rule; kUnknownSymbol for a rank without one
};

Derivations derivations(const BpeModel& model) {
  Derivations d{std::vector<Derivation>(model.token_ids.size()), {}};
  const auto code_point = [&](std::uint32_t symbol) {
    if (symbol != kUnknownSymbol) d.of[symbol].made = 0;
  };
  for (const std::uint32_t symbol : model.flat_code_points) code_point(symbol);
  model.other_code_points.for_each([&](std::uint64_t, std::uint32_t symbol) { code_point(symbol); });
  d.by_rank.reserve(model.pairs.size());
  model.pairs.for_each([&](std::uint64_t key, const MergeResult& result) {
    const auto left = static_cast<std::uint32_t>(key >> 32);
    const auto right = static_cast<std::uint32_t>(key);
    // A join equal to a part means the other part is empty, which no word
    // holds, so the rule never applies. Every other part is shorter than
    // its join.
    if (result.joined == left || result.joined == right) return;
    Derivation& of = d.of[result.joined];
    if (result.rank >= of.made) return;  // a code point, or made by a rule of lower rank
    of = {left, right, result.rank + 1};
    if (d.by_rank.size() <= result.rank) d.by_rank.resize(std::size_t{result.rank} + 1, kUnknownSymbol);
    d.by_rank[result.rank] = result.joined;
  });
  return d;
}

// Whether no merge across the seam of x and y (both proven) can come
// before both are complete. The seam pairs are taken latest first: undoing
// the later of the two edge changes gives the pair before it, which that
// change ends. Two edge changes of one rank, whose order the queue decides,
// count as not clear.
bool seam_is_clear(const BpeModel& model, const Derivations& d, std::uint32_t x, std::uint32_t y) {
  std::uint32_t u = x;  // the last symbol of the x side
  std::uint32_t v = y;  // the first symbol of the y side
  while (true) {
    const std::uint32_t u_made = d.of[u].made;
    const std::uint32_t v_made = d.of[v].made;
    if (u_made == v_made) return u_made == 0;  // back at the code points
    const std::uint32_t ends_at = std::max(u_made, v_made) - 1;
    if (u_made > v_made) {
      u = d.of[u].right;
    } else {
      v = d.of[v].left;
    }
    const MergeResult* rule = model.pairs.find(pair_key(u, v));
    if (rule != nullptr && rule->rank <= ends_at) return false;
  }
}

}  // namespace

// In rank order a rule's parts are settled before it. A part made only by a
// rule of higher rank is still unproven then, which is right: its merge
// would come after the rule's, so the rule never sees it.
std::vector<std::uint8_t> proven_whole_symbols(const BpeModel& model) {
  const Derivations d = derivations(model);
  std::vector<std::uint8_t> proven(d.of.size(), 0);
  for (std::size_t symbol = 0; symbol < d.of.size(); ++symbol) proven[symbol] = d.of[symbol].made == 0;
  for (std::size_t rank = 0; rank < d.by_rank.size(); ++rank) {
    const std::uint32_t t = d.by_rank[rank];
    if (t == kUnknownSymbol || d.of[t].made != rank + 1) continue;  // none, or t has a rule of lower rank
    const Derivation& rule = d.of[t];
    proven[t] = proven[rule.left] && proven[rule.right] && seam_is_clear(model, d, rule.left, rule.right);
  }
  return proven;
}

void mark_whole_tokens(const vocab_ir::StringMap<std::uint32_t>& vocab, BpeModel& model,
                       runeforge::Interrupt* interrupt) {
  const std::vector<std::uint8_t> proven = proven_whole_symbols(model);
  std::vector<std::uint8_t> marks(vocab.size(), 0);
  BpeScratch scratch;
  scratch.interrupt = interrupt;
  std::vector<std::uint32_t> ids;
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    if (runeforge::charge(interrupt, token.size() + 1)) return;
    if (token.empty()) continue;  // never a word
    if (proven[entry_symbol(entry)]) {  // the entry's symbol carries the entry's id
      marks[entry] = 1;
      continue;
    }
    ids.clear();
    marks[entry] = bpe_encode(token, model, scratch, ids).ok() && ids.size() == 1 && ids[0] == vocab.value_at(entry);
  }
  model.whole_tokens = std::move(marks);
}

}  // namespace walker
