// BPE: byte-pair merging of one word's code points by ranked merge rules.
//
// The result is defined by one procedure, the merge queue: a binary heap of
// the word's adjacent pairs that have a rule, popped in rank order, equal
// ranks in the order its sift rules give (tests/cpp/reference/bpe_reference.h
// is that procedure written plainly). Four strategies give that result, each
// taken only where its guarantee holds, cheapest first:
//
// 1. Whole-token mark (bpe_encode_word): a word that is a vocabulary entry
//    marked in model.whole_tokens is that entry's id, one lookup. A mark is
//    set only where the queue gives the entry's id alone, proven from the
//    rules or found by encoding the entry (walker/whole_tokens.h). Held by
//    WholeTokens.MarksOfPublishedVocabularyAreTheEncodersResults (every
//    GPT-2 entry), BpeDifferential.CompiledMatchesReferenceOnRandomVocabularies
//    (every entry of random vocabularies) and the encode_reference fuzz target.
// 2. One code point: no pair, so no merge; the code point's symbol's id, or
//    "unknown token". Held by the one-code-point cases of BpeWord.
// 3. Short-word scan (up to 32 code points): while the least rank among the
//    current pairs belongs to one pair alone, the queue's next merge is that
//    pair's, so a scan for it applies the same merges in the same order; at
//    a tie the heap's order decides, and the word starts over on the queue.
//    Held by BpeDifferential (words of up to 40 code points) and BpeWord's
//    runs of one letter, which tie.
// 4. The queue (bpe_encoder.cpp, merge_symbols): O(n log n) for n code
//    points, one record per position and the heap split by field
//    (walker/merge_queue.h). Held by BpeLongWordDifferential (words of up to
//    300 code points, long runs that tie) and
//    MergeQueueDifferential.PopsMatchTheTextbookHeap (the heap's order).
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
// model.whole_tokens (walker/whole_tokens.h): one lookup. Inline, so that a
// word taking the shortcut (most words of a text) costs no call that saves
// and restores registers.
inline runeforge::Status bpe_encode_word(std::string_view word, const vocab_ir::StringMap<std::uint32_t>& vocab,
                                         const BpeModel& model, BpeScratch& scratch, std::vector<std::uint32_t>& out) {
  if (const std::size_t entry = vocab.index_of(word); entry < model.whole_tokens.size() && model.whole_tokens[entry]) {
    out.push_back(vocab.value_at(entry));
    return runeforge::Status::success();
  }
  return bpe_encode(word, model, scratch, out);
}

}  // namespace walker
