// HfMerges: the `merges` array of a definition file as decoded, each item in
// the form it was written in (split into rules later, by build_vocab_ir).
//
// A large BPE file holds some 50,000 rules of a few bytes each. A record of
// owned strings per item would make the decoder write (and the kernel fault
// in) several megabytes, counting the copies of every regrowth; here all
// strings sit back to back in one byte arena with eight bytes of bounds per
// item, so the list is about the size of its text. Items are handed out as
// views into the arena, valid until the list next changes. Offsets are
// 32-bit: more than 4 GiB of merge text fails the way exhausted memory does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vocab-ir/index_iterator.h"

namespace vocab_ir {

// A merge rule written as one string, "left right".
struct JoinedMerge {
  std::string_view text;
};
// A merge rule written as an array of two strings.
struct PairMerge {
  std::string_view first;
  std::string_view second;
};
using HfMergeItem = std::variant<JoinedMerge, PairMerge>;

class HfMerges {
 public:
  using Iterator = IndexIterator<HfMerges, HfMergeItem>;

  HfMerges() = default;
  HfMerges(std::initializer_list<HfMergeItem> items);

  std::size_t size() const { return bounds_.size(); }
  bool empty() const { return bounds_.empty(); }

  void push_back(const HfMergeItem& item);
  void add_joined(std::string_view text);
  // A Pair item in two steps, for a decoder whose string views do not outlive
  // the next string read: the first string, then the second completes it.
  void begin_pair(std::string_view first);
  void end_pair(std::string_view second);

  HfMergeItem operator[](std::size_t index) const;
  Iterator begin() const;
  Iterator end() const;

 private:
  static constexpr std::uint32_t kJoined = ~std::uint32_t{0};
  struct Bounds {
    std::uint32_t split;  // where a Pair's first string ends in bytes_; kJoined for a Joined item
    std::uint32_t end;    // where the item's bytes end (the next item starts there)
  };
  std::uint32_t arena_end() const;
  std::uint32_t start_of(std::size_t index) const { return index == 0 ? 0 : bounds_[index - 1].end; }

  std::string bytes_;
  std::vector<Bounds> bounds_;
  std::uint32_t pending_split_ = 0;  // between begin_pair and end_pair
};

inline HfMerges::Iterator HfMerges::begin() const { return Iterator(this, 0); }
inline HfMerges::Iterator HfMerges::end() const { return Iterator(this, size()); }

}  // namespace vocab_ir
