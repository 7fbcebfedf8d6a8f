// Unigram: the segmentation of best total score, by a forward pass over the
// word's byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"

namespace walker {

// The lattice at one end offset e of a word: the best total score of its
// first e bytes and how it was reached. The score shares the record (and
// its padding) with the way back, so that a relaxation touches one line and
// the lattice is one allocation.
struct LatticeCell {
  float best;
  std::uint32_t token_id;  // the last token of that segmentation; read only where best was set
  std::size_t start;       // offset where that token starts; likewise
};

// The lattice, reused from word to word within one encode call, so that a
// word costs no allocation once it has grown to its length, and what may
// stop the call. Its contents mean nothing between calls; a
// default-constructed scratch is ready.
struct UnigramScratch {
  std::vector<LatticeCell> cells;  // per end offset e, 0 .. the word's length
  runeforge::Interrupt* interrupt = nullptr;  // charged for every trie step; none never stops
};

// Appends the ids of `word` (non-empty, no whitespace) to `out`: the
// segmentation into tokens of highest total score (32-bit float sums; a token
// without score counts -10). An offset from which no token starts is crossed
// by `unk_id`, one byte per step at -10 each. Among equal totals the first
// found stays (updates need a strictly greater total, so NaN never updates).
// Returns success, or, when the end of the word cannot be reached:
//   - with `unk_id`: the word's ids are `unk_id` alone;
//   - without: the error "unigram tokenization failed for `{}`" holding the
//     whole word as it is, and `out` keeps what it held before.
// Every token used holds at least one byte of the word: a token of zero bytes
// (an empty string in the vocabulary) is never matched, whatever the
// vocabulary, so a word of NUL bytes with an empty vocabulary gets UNK bytes
// or the error. When `scratch.interrupt` stops the work it fails with
// runeforge::interrupted_error() and `out` keeps what it held before.
runeforge::Status unigram_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                 std::optional<std::uint32_t> unk_id, UnigramScratch& scratch,
                                 std::vector<std::uint32_t>& out);

}  // namespace walker
