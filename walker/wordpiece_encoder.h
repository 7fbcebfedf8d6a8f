// WordPiece: greedy longest match over the trie, later pieces behind the
// continuing-subword prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"

namespace walker {

// Appends the ids of `word` (non-empty, no whitespace) to `out`: from the
// start of the word the longest token that matches, then, from where it ends,
// the longest token that matches `trie.prefix` followed by the next bytes,
// until the word is covered. Returns success, or, when some offset starts no
// token:
//   - with `unk_id`: the word's ids are `unk_id` alone (pieces already
//     appended for this word are taken back; `out` keeps what it held before);
//   - without: the error
//     "word `{}` contains out-of-vocabulary subwords and no UNK token is specified"
//     holding the whole word as it is, and `out` keeps what it held before.
// Every piece holds at least one byte of the word: a token of zero bytes (an
// empty string in the vocabulary) is never matched, whatever the vocabulary,
// so a word of NUL bytes with an empty vocabulary gets UNK or the error.
// Time is linear in the word for a vocabulary of bounded token length: each
// piece costs one walk no deeper than the trie.
runeforge::Status wordpiece_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                   std::optional<std::uint32_t> unk_id, std::vector<std::uint32_t>& out);

// What the words of one encode call share, found once: the UNK id and the
// state that `trie.prefix` leads to from the root (nothing when the prefix
// is no path of the trie, so that no later piece can match), and what may
// stop the call.
struct WordPieceCall {
  std::optional<std::uint32_t> unk_id;
  std::optional<std::uint32_t> after_prefix;
  runeforge::Interrupt* interrupt = nullptr;  // charged for every trie step; none never stops
};

WordPieceCall wordpiece_call(const trie_builder::DoubleArrayTrie& trie, std::optional<std::uint32_t> unk_id);

// wordpiece_encode for a word of a call prepared by wordpiece_call. When
// `call.interrupt` stops the work it fails with runeforge::interrupted_error()
// and `out` keeps what it held before.
runeforge::Status wordpiece_encode_prepared(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                   const WordPieceCall& call, std::vector<std::uint32_t>& out);

}  // namespace walker
