// MergeRules: the ranked merge rules of a BPE vocabulary, read in place from
// the list the decoder made.
//
// A rule is two views made when it is asked for (a joined item split at its
// first space), so building the IR copies no string: owned strings per rule
// were 72 bytes each, 3.5 MB for the 50,000 rules of a large file, most of
// them written and faulted in during the load and never read after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "vocab-ir/hf_merges.h"
#include "vocab-ir/index_iterator.h"

namespace vocab_ir {

struct MergeRule {
  std::string_view left;
  std::string_view right;
  std::uint32_t rank;  // position in the file's `merges` array; lower merges first
};

class MergeRules {
 public:
  using Iterator = IndexIterator<MergeRules, MergeRule>;

  MergeRules() = default;
  explicit MergeRules(HfMerges items) : items_(std::move(items)) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // The rule of rank `rank`. Its views are valid until the list next
  // changes or moves.
  MergeRule operator[](std::size_t rank) const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // Appends a rule ranked after all others; the strings are copied first,
  // so they may be views of this list's own rules.
  void push_back(std::string_view left, std::string_view right);

 private:
  HfMerges items_;
};

}  // namespace vocab_ir
