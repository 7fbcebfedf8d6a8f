#include "walker/wordpiece_encoder.h"

#include <cstddef>

#include "module/messages.h"

namespace walker {
namespace {

using trie_builder::DoubleArrayTrie;

struct Piece {
  std::size_t end;  // byte offset just past the piece
  std::uint32_t token_id;
};

// The state after walking `bytes` from `state`, or nothing when the trie has
// no such path.
std::optional<std::uint32_t> walk(const DoubleArrayTrie& trie, std::uint32_t state, std::string_view bytes) {
  for (const char c : bytes) {
    const std::optional<std::uint32_t> next = trie_builder::transition(trie, state, static_cast<std::uint8_t>(c));
    if (!next) return std::nullopt;
    state = *next;
  }
  return state;
}

// The longest token spelled by the walk from `state` over the word's bytes
// from `start` on. A shorter candidate's walk is a prefix of a longer one's,
// so one walk that remembers the last token it passed finds the same piece
// as trying every end from the longest down with a fresh walk each. `steps`
// learns how many bytes the walk took, which can be far more than the piece
// (a long token that shares a long start with the word). Inlined by force:
// with the two forms of encode_pieces, it would otherwise become a call per
// piece.
[[gnu::always_inline]] inline std::optional<Piece> longest_piece(const DoubleArrayTrie& trie, std::uint32_t state,
                                                                 std::string_view word, std::size_t start,
                                                                 std::size_t& steps) {
  std::size_t found_end = 0;  // a piece ends after its start, so 0 is none
  std::uint32_t found_id = 0;
  std::size_t i = start;
  for (; i < word.size(); ++i) {
    state = trie_builder::next_state(trie, state, static_cast<std::uint8_t>(word[i]));
    if (state == 0) break;
    if (trie_builder::ends_token(trie, state)) {
      found_end = i + 1;
      found_id = trie_builder::ending_token_id(trie, state);
    }
  }
  steps = i - start;
  if (found_end == 0) return std::nullopt;
  return Piece{found_end, found_id};
}

runeforge::Status uncoverable(std::string_view word, std::optional<std::uint32_t> unk_id, std::size_t entry_size,
                              std::vector<std::uint32_t>& out) {
  out.resize(entry_size);
  if (!unk_id) {
    return runeforge::ErrorChain::from_message(runeforge::format_message(runeforge::messages::kWordPieceNoUnk, word));
  }
  out.push_back(*unk_id);
  return runeforge::Status::success();
}

// Each piece's walk is no deeper than the trie and no longer than the word,
// so a word of up to kUncountedWord bytes takes a few milliseconds at most,
// for which the driver's charge of its bytes answers; only a longer word
// counts its walks (kCounted), so that ordinary words pay nothing for it.
constexpr std::size_t kUncountedWord = 2048;

template <bool kCounted>
runeforge::Status encode_pieces(std::string_view word, const DoubleArrayTrie& trie, const WordPieceCall& call,
                                std::vector<std::uint32_t>& out) {
  const std::size_t entry_size = out.size();
  // Every later piece starts from the same state, the one after the prefix.
  std::optional<std::uint32_t> piece_root = 0;
  std::size_t start = 0;
  runeforge::WorkTally tally(call.interrupt);
  while (start < word.size()) {
    std::size_t steps = 0;
    const std::optional<Piece> piece =
        piece_root ? longest_piece(trie, *piece_root, word, start, steps) : std::nullopt;
    if constexpr (kCounted) {
      if (tally.add(steps)) {
        out.resize(entry_size);
        return runeforge::interrupted_error();
      }
    }
    if (!piece) return uncoverable(word, call.unk_id, entry_size, out);
    out.push_back(piece->token_id);
    start = piece->end;
    piece_root = call.after_prefix;
  }
  return runeforge::Status::success();
}

}  // namespace

WordPieceCall wordpiece_call(const DoubleArrayTrie& trie, std::optional<std::uint32_t> unk_id) {
  return WordPieceCall{unk_id, walk(trie, 0, trie.prefix)};
}

runeforge::Status wordpiece_encode_prepared(std::string_view word, const DoubleArrayTrie& trie, const WordPieceCall& call,
                                   std::vector<std::uint32_t>& out) {
  return word.size() > kUncountedWord ? encode_pieces<true>(word, trie, call, out)
                                      : encode_pieces<false>(word, trie, call, out);
}

runeforge::Status wordpiece_encode(std::string_view word, const DoubleArrayTrie& trie,
                                   std::optional<std::uint32_t> unk_id, std::vector<std::uint32_t>& out) {
  return wordpiece_encode_prepared(word, trie, wordpiece_call(trie, unk_id), out);
}

}  // namespace walker
