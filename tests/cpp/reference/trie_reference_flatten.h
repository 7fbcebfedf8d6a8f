// A plain, literal double-array flattening that exists only for testing: the
// fast flattening of the trie builder must give the same four arrays, slot
// for slot.
//
// Every base search runs linearly from 1 and tests every child slot against
// `check`; the arrays start at max(4N, 512) slots and grow to
// max(2 * need, 2 * C) whenever need = m + b + 1 exceeds the capacity C.
// Each queue entry carries the slot it was placed at and the node is laid out
// under every such slot. A node with one incoming edge is queued once, so
// for a tree (distinct token ids) this is exactly the one-slot-per-node rule.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trie-builder/double_array_trie.h"
#include "trie_reference_nodes.h"

namespace trie_reference {

struct Layout {
  std::vector<std::int32_t> base;
  std::vector<std::uint32_t> check;
  std::vector<std::optional<std::uint32_t>> token_ids;
  std::vector<std::optional<float>> scores;
  bool grew = false;  // whether the arrays ever grew past their first length
};

inline void grow_all(Layout& layout, std::size_t length) {
  layout.base.resize(length, 0);
  layout.check.resize(length, trie_builder::kFreeSlot);
  layout.token_ids.resize(length);
  layout.scores.resize(length);
  layout.grew = true;
}

inline Layout reference_flatten(const NodeArray& nodes) {
  std::size_t capacity = std::max<std::size_t>(4 * nodes.size(), 512);
  Layout layout;
  layout.base.assign(capacity, 0);
  layout.check.assign(capacity, trie_builder::kFreeSlot);
  layout.token_ids.assign(capacity, std::nullopt);
  layout.scores.assign(capacity, std::nullopt);
  layout.check[0] = 0;
  std::uint32_t highest = 0;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> queue{{0, 0}};  // node, slot
  while (!queue.empty()) {
    const auto [u, s] = queue.front();
    queue.pop_front();
    highest = std::max(highest, s);
    layout.token_ids[s] = nodes[u].token_id;
    layout.scores[s] = nodes[u].score;
    if (nodes[u].children.empty()) continue;
    std::vector<std::uint8_t> bytes;
    for (const auto& edge : nodes[u].children) bytes.push_back(edge.first);
    std::sort(bytes.begin(), bytes.end());
    const std::size_t m = bytes.back();
    std::size_t b = 1;
    for (;;) {
      const std::size_t need = m + b + 1;
      if (need > capacity) {
        grow_all(layout, std::max(2 * need, 2 * capacity));
        capacity *= 2;
      }
      bool free = true;
      for (const std::uint8_t c : bytes) free = free && layout.check[b + c] == trie_builder::kFreeSlot;
      if (free) break;
      ++b;
    }
    layout.base[s] = static_cast<std::int32_t>(b);
    for (const std::uint8_t c : bytes) {
      const auto t = static_cast<std::uint32_t>(b + c);
      layout.check[t] = s;
      highest = std::max(highest, t);
      queue.emplace_back(*find_child(nodes[u], c), t);
    }
  }
  const std::size_t length = std::size_t{highest} + 1;
  layout.base.resize(length);
  layout.check.resize(length);
  layout.token_ids.resize(length);
  layout.scores.resize(length);
  return layout;
}

// Empty when `trie` holds exactly `expected` in all four arrays, else the
// first slot where they differ and in what. Scores compare by bit pattern.
inline std::string first_difference(const trie_builder::DoubleArrayTrie& trie, const Layout& expected) {
  if (trie.check.size() != expected.check.size()) {
    return "length " + std::to_string(trie.check.size()) + " instead of " + std::to_string(expected.check.size());
  }
  const auto bits = [](const std::optional<float>& score) {
    return score ? std::optional(std::bit_cast<std::uint32_t>(*score)) : std::nullopt;
  };
  for (std::size_t s = 0; s < expected.check.size(); ++s) {
    const char* what = trie.base.data()[s] != expected.base[s]     ? "base"
                       : trie.check.data()[s] != expected.check[s] ? "check"
                       : trie.token_ids[s] != expected.token_ids[s] ? "token"
                       : bits(trie.scores[s]) != bits(expected.scores[s]) ? "score"
                                                                          : nullptr;
    if (what) return std::string(what) + " of slot " + std::to_string(s);
  }
  return "";
}

}  // namespace trie_reference
