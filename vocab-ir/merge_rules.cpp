#include "vocab-ir/merge_rules.h"

#include <string>
#include <variant>

namespace vocab_ir {

// A joined item splits at its first space only; without one, the whole text
// is the left part.
MergeRule MergeRules::operator[](std::size_t rank) const {
  const HfMergeItem item = items_[rank];
  const auto position = static_cast<std::uint32_t>(rank);
  if (const auto* pair = std::get_if<PairMerge>(&item)) return {pair->first, pair->second, position};
  const std::string_view text = std::get<JoinedMerge>(item).text;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}, position};
  return {text.substr(0, space), text.substr(space + 1), position};
}

void MergeRules::push_back(std::string_view left, std::string_view right) {
  const std::string first(left);
  const std::string second(right);
  items_.push_back(PairMerge{first, second});
}

}  // namespace vocab_ir
