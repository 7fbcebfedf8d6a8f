/*
 * Appends the text of merge rules to one byte arena and records where each ends, so that indexing
 * rebuilds an item from its own bounds and the previous item's end.
 */
#include "vocab-ir/hf_merges.h"

#include "module/error_chain.h"

namespace vocab_ir {

HfMerges::HfMerges(std::initializer_list<HfMergeItem> items) {
  for (const HfMergeItem& item : items) push_back(item);
}

void HfMerges::push_back(const HfMergeItem& item) {
  if (const auto* joined = std::get_if<JoinedMerge>(&item)) {
    add_joined(joined->text);
  } else {
    const auto& pair = std::get<PairMerge>(item);
    begin_pair(pair.first);
    end_pair(pair.second);
  }
}

std::uint32_t HfMerges::arena_end() const { return runeforge::narrow_index(bytes_.size(), kJoined); }

void HfMerges::add_joined(std::string_view text) {
  bytes_.append(text);
  bounds_.push_back({kJoined, arena_end()});
}

void HfMerges::begin_pair(std::string_view first) {
  bytes_.append(first);
  // No bounds exist until end_pair, so another item added in between would start at this first
  // string and swallow it.
  pending_split_ = arena_end();
}

void HfMerges::end_pair(std::string_view second) {
  bytes_.append(second);
  bounds_.push_back({pending_split_, arena_end()});
}

HfMergeItem HfMerges::operator[](std::size_t index) const {
  const Bounds bounds = bounds_[index];
  const std::uint32_t start = start_of(index);
  const std::string_view bytes(bytes_);
  if (bounds.split == kJoined) return JoinedMerge{bytes.substr(start, bounds.end - start)};
  // With "ab" and "c" as item 0, split is 2 and end is 3, giving bytes 0-1 and byte 2.
  return PairMerge{bytes.substr(start, bounds.split - start), bytes.substr(bounds.split, bounds.end - bounds.split)};
}

}  // namespace vocab_ir
