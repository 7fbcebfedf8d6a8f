// Unigram: the segmentation of best total score, by a forward pass over the
// word's byte offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "trie-builder/double_array_trie.h"

namespace walker {

// Working arrays reused from word to word within one encode call, so that a
// word costs no allocation once they have grown to its length.
struct UnigramScratch {
  std::vector<float> best;
  std::vector<std::uint64_t> back;  // previous offset and token id of each end offset
};

// Appends the ids of `word` (non-empty, no whitespace) to `out`. An
// unreachable end becomes `unk_id` alone, or fails with
// "unigram tokenization failed for `{}`".
runeforge::Status unigram_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                 std::optional<std::uint32_t> unk_id, UnigramScratch& scratch,
                                 std::vector<std::uint32_t>& out);

}  // namespace walker
