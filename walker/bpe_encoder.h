// BPE: byte-pair merging of one word's code points by ranked merge rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "module/interrupt.h"
#include "walker/bpe_model.h"
#include "walker/merge_queue.h"
#include "walker/scratch_array.h"

namespace walker {

// Everything the merge loop reads or writes at one position, in one record
// of sixteen bytes: a merge touches a popped position, its next two and its
// previous, which are neighbours in a word, so their records share a line
// or two where separate arrays cost a miss each.
struct PositionState {
  std::uint32_t symbol;  // a merge keeps the left position
  std::uint32_t prev;    // all ones at the first position
  std::uint32_t next;    // the word's length at the last position
  std::uint32_t joined;  // its pair's join when its queue entry stands for that pair's rule, else all ones
};

// Working arrays of one word, reused from word to word within one encode
// call, so that a word costs no allocation once they have grown to its
// length. Indexed by position: the word's code point index, 32-bit (a word
// of 2^32 - 1 code points or more fails as exhausted memory, as it would
// long before that on any machine). Also what may stop the call.
struct BpeScratch {
  ScratchArray<PositionState> positions;
  MergeQueue queue;
  runeforge::Interrupt* interrupt = nullptr;  // charged for every merge of a long word; none never stops
};

// Appends the ids of `word` (non-empty valid UTF-8) to `out`. A word of
// one code point outside the vocabulary fails with "unknown token: {}"; a
// longer word whose merged segmentation holds a string outside the
// vocabulary fails with "merged token not in vocab: {}" naming the leftmost
// such string (both quoted as quote_symbol does). When `scratch.interrupt`
// stops the work it fails with runeforge::interrupted_error(). On failure
// `out` may hold some ids of this word; the caller drops them.
runeforge::Status bpe_encode(std::string_view word, const BpeModel& model, BpeScratch& scratch,
                             std::vector<std::uint32_t>& out);

// bpe_encode, with the shortcut for a vocabulary entry marked in
// model.whole_tokens (walker/whole_tokens.h): one lookup.
runeforge::Status bpe_encode_word(std::string_view word, const vocab_ir::StringMap<std::uint32_t>& vocab,
                                  const BpeModel& model, BpeScratch& scratch, std::vector<std::uint32_t>& out);

}  // namespace walker
