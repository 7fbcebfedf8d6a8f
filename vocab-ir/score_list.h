// ScoreList: the `vocab_scores` of a Unigram file, [token, score] in file
// order with repeats kept, as decoded and as the IR keeps it.
//
// A record of an owned string and a float per entry is 40 bytes, with a heap
// string besides for every token past 15 bytes: some 1.25 MB for 32,000
// entries, all written and faulted in during the load and kept with the
// tokenizer. Here the token bytes sit back to back in one arena and each
// entry has eight bytes (where its token ends, and its score), so the list is
// about the size of its text. Entries are handed out as a view and a score
// made on the spot, valid until the list next changes or moves. Offsets are
// 32-bit: more than 4 GiB of token text fails the way exhausted memory does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocab-ir/index_iterator.h"

namespace vocab_ir {

using ScoreEntry = std::pair<std::string_view, float>;

class ScoreList {
 public:
  using Iterator = IndexIterator<ScoreList, ScoreEntry>;

  ScoreList() = default;
  ScoreList(std::initializer_list<ScoreEntry> entries);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Room for `entries` entries whose tokens hold `bytes` bytes in all.
  void reserve(std::size_t entries, std::size_t bytes) {
    records_.reserve(entries);
    bytes_.reserve(bytes);
  }
  // Gives back room reserved past what the list holds.
  void shrink_to_fit() {
    records_.shrink_to_fit();
    bytes_.shrink_to_fit();
  }

  // The token is copied first, so it may be a view of this list's own.
  void emplace_back(std::string_view token, float score);
  // An entry in two steps, for a decoder whose string views do not outlive
  // the next string read: the token, then its score completes the entry.
  void begin_entry(std::string_view token) { bytes_.append(token); }
  void end_entry(float score);

  // Inline: the IR's check and the trie builder read every entry in turn.
  ScoreEntry operator[](std::size_t index) const {
    const std::uint32_t start = start_of(index);
    return {std::string_view(bytes_.data() + start, records_[index].end - start), records_[index].score};
  }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  struct Record {
    std::uint32_t end;  // where the token's bytes end in bytes_ (the next token starts there)
    float score;
  };
  std::uint32_t start_of(std::size_t index) const { return index == 0 ? 0 : records_[index - 1].end; }

  std::string bytes_;
  std::vector<Record> records_;
};

}  // namespace vocab_ir
