// DoubleArrayTrie: the finished, read-only byte automaton over all tokens.
//
// A state is a slot number; the root is slot 0. The edge from s on byte c
// leads to t = base[s] + c when check[t] == s. base and check are the only
// arrays a walk touches; per-state data sits in parallel arrays indexed by
// the same slot. base and check live in huge pages when the system grants
// them (HugeBuffer), on the heap otherwise, with identical behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trie-builder/huge_buffer.h"
#include "trie-builder/optional_array.h"

namespace trie_builder {

struct TokenWithScore {
  std::uint32_t token_id;
  std::optional<float> score;
};

struct DoubleArrayTrie {
  HugeBuffer<std::int32_t> base;    // offset of a state's children; 0 without children or free
  HugeBuffer<std::uint32_t> check;  // parent slot; 0 for the root; all ones when free
  OptionalArray<std::uint32_t> token_ids;  // token ending at the slot
  OptionalArray<float> scores;             // Unigram score of the slot's string
  std::string prefix;  // continuing-subword prefix ("##" unless the file gives one)
};

constexpr std::uint32_t kFreeSlot = 0xffffffffu;

// The state reached from `state` on `byte`, or nothing. `state` must be a
// slot of this trie (the root or a state an earlier transition returned).
// The root is never a target: no walk can match a token of zero bytes, even
// when the root has no edges (base 0 would otherwise lead byte 0 back to it).
//
// next_state is the same as a plain integer, 0 (never a target) standing for
// nothing: hot loops test it and keep it in a register, where an optional
// ends up in memory.
inline std::uint32_t next_state(const DoubleArrayTrie& trie, std::uint32_t state, std::uint8_t byte) {
  const std::uint64_t target =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(trie.base.data()[state]) + byte);
  if (target >= trie.check.size() || trie.check.data()[target] != state) return 0;
  return static_cast<std::uint32_t>(target);
}

inline std::optional<std::uint32_t> transition(const DoubleArrayTrie& trie, std::uint32_t state,
                                               std::uint8_t byte) {
  const std::uint32_t target = next_state(trie, state, byte);
  if (target == 0) return std::nullopt;
  return target;
}

// Cache hint for the transition that would follow the one from `state` on
// `byte`. Never changes a result.
inline void prefetch(const DoubleArrayTrie& trie, std::uint32_t state, std::uint8_t byte) {
  const std::uint64_t target =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(trie.base.data()[state]) + byte);
  if (target < trie.base.size()) __builtin_prefetch(trie.base.data() + target, 0, 3);
}

inline std::optional<std::uint32_t> token_id(const DoubleArrayTrie& trie, std::uint32_t state) {
  return trie.token_ids[state];
}

// Whether a token ends at `state`, and its id where one does: token_id in
// two steps, for the same hot loops.
inline bool ends_token(const DoubleArrayTrie& trie, std::uint32_t state) { return trie.token_ids.has(state); }
inline std::uint32_t ending_token_id(const DoubleArrayTrie& trie, std::uint32_t state) {
  return trie.token_ids.value_at(state);
}

// Nothing when no token ends at `state`, else its id and optional score.
inline std::optional<TokenWithScore> token_with_score(const DoubleArrayTrie& trie, std::uint32_t state) {
  const std::optional<std::uint32_t> id = trie.token_ids[state];
  if (!id) return std::nullopt;
  return TokenWithScore{*id, trie.scores[state]};
}

}  // namespace trie_builder
