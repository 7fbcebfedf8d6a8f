// The reference tokenizer's merge order, written as plainly as it can be
// said, for tests only: while some adjacent pair has a rule, merge the
// leftmost pair of least rank. Quadratic, with a std::map of pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace reference {

struct PairRule {
  std::uint32_t rank;
  std::uint32_t product;
};

using PairRules = std::map<std::pair<std::uint32_t, std::uint32_t>, PairRule>;

inline std::vector<std::uint32_t> merge_leftmost_least(const PairRules& rules, std::vector<std::uint32_t> symbols) {
  for (;;) {
    std::size_t best = symbols.size();
    std::uint32_t best_rank = 0;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      const auto rule = rules.find({symbols[i], symbols[i + 1]});
      if (rule != rules.end() && (best == symbols.size() || rule->second.rank < best_rank)) {
        best = i;
        best_rank = rule->second.rank;
      }
    }
    if (best == symbols.size()) return symbols;
    symbols[best] = rules.at({symbols[best], symbols[best + 1]}).product;
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
}

}  // namespace reference
