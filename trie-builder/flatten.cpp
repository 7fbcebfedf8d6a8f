// Flattening: lays the node array out as the double array.
//
// Slots are assigned breadth-first from the root, children in ascending byte
// order; each state takes the smallest base b >= 1 for which the slots b + c
// of all its child bytes c are free at that moment. The search (find_base)
// picks exactly that base, but skips the crowded front of the arrays and tests
// 64 bases per step (FreeSlots), instead of testing every base from 1.
//
// After minimisation a node may be the target of several edges, while a slot
// has one parent. Every queue entry therefore carries the slot it was placed
// at, and the node's data and children are laid out again under each of its
// slots: every token string keeps a complete state of its own and is found
// with its id. A node with one incoming edge is laid out once, as usual.
#include <algorithm>
#include <bit>
#include <span>
#include <cassert>
#include <utility>
#include <vector>

#include "module/error_chain.h"
#include "trie-builder/free_slots.h"
#include "trie-builder/node_graph.h"
#include "trie-builder/trie_builder.h"

namespace trie_builder {
namespace {

// `base` entries are signed 32-bit and a child lands up to 255 slots past its
// base, so bases stay at or below this; a layout that needs more is an
// internal failure (raised like exhausted memory), never a wrapped index.
constexpr std::uint32_t kLargestBase = 0x7fffffffu - 255;

using ChildBytes = std::span<const std::uint8_t>;

struct Placement {
  std::uint32_t node;
  std::uint32_t slot;
};

// The per-slot arrays while they are being filled. As far as the layout is
// concerned they are `capacity` slots long; only the slots a search has
// reached are written, the rest is reserved and taken to hold the free-slot
// values (FreeSlots treats it so). The working memory then stays near the
// final length instead of four times the node count, which would mostly be
// page faults.
struct Layout {
  explicit Layout(std::size_t length) : capacity(length), free(0) { reserve_all(length); }

  // token_ids and scores store only what is set, growing as they go.
  void reserve_all(std::size_t length) {
    base.reserve(length);
    check.reserve(length);
  }
  // Every extension appends free slots to all four arrays at once.
  void resize_all(std::size_t length) {
    base.resize(length, 0);
    check.resize(length, kFreeSlot);
    token_ids.resize(length);
    scores.resize(length);
    free.extend(length);
  }

  std::vector<std::int32_t> base;
  std::vector<std::uint32_t> check;
  OptionalArray<std::uint32_t> token_ids;
  OptionalArray<float> scores;
  std::size_t capacity;       // length of the arrays as laid out; the vectors' capacity
  std::uint32_t highest = 0;  // highest slot in use
  FreeSlots free;
};

// Room for slots below `need`. A search that stepped one base at a time would
// cross the capacity at exactly capacity + 1 each time, so the capacity grows
// the way it would: the arrays to twice the capacity plus two, the capacity
// doubling.
void ensure_room(Layout& layout, std::uint64_t need) {
  while (need > layout.capacity) {
    layout.reserve_all(2 * layout.capacity + 2);
    layout.capacity *= 2;
  }
  if (need > layout.base.size()) layout.resize_all(need);
}

// Bit i is set when base b + i puts every child on a free slot. Four windows
// are combined before each test for an early end: the loads are independent,
// and the test is a branch that goes either way.
std::uint64_t fitting_bases(const FreeSlots& free, ChildBytes children, std::uint32_t b) {
  const auto window = [&](std::size_t e) { return free.free_window(std::uint64_t{b} + children[e]); };
  std::uint64_t fits = ~std::uint64_t{0};
  std::size_t e = 0;
  for (; e + 4 <= children.size() && fits != 0; e += 4) fits &= window(e) & window(e + 1) & window(e + 2) & window(e + 3);
  for (; e < children.size() && fits != 0; ++e) fits &= window(e);
  return fits;
}

// Every base b >= 1 that fits puts the smallest child byte on a free slot
// above that byte. So the search starts at the first free slot above it and
// tests 64 bases at a time against all child bytes, jumping over runs of
// occupied slots for the smallest byte: it meets the smallest fitting base
// first. Growth after the search is the growth a base-by-base search would
// have made on its way there.
std::uint32_t find_base(Layout& layout, ChildBytes children) {
  const std::uint32_t first = children.front();
  const std::uint32_t last = children.back();
  std::uint32_t b = layout.free.first_free_from(first + 1) - first;
  for (;;) {
    const std::uint64_t fits = fitting_bases(layout.free, children, b);
    if (fits != 0) {
      b = runeforge::narrow_index(std::uint64_t{b} + std::countr_zero(fits), kLargestBase);
      ensure_room(layout, std::uint64_t{b} + last + 1);
      return b;
    }
    b = runeforge::narrow_index(std::uint64_t{b} + 64, kLargestBase);
    // The disjoint-set jump costs a cache miss or more; worth it only where
    // the bitset shows a whole window of occupied slots.
    if (layout.free.free_window(std::uint64_t{b} + first) == 0) b = layout.free.first_free_from(b + first) - first;
  }
}

void place_state(Layout& layout, const NodeGraph& graph, std::uint32_t node, std::uint32_t slot,
                 std::vector<Placement>& queue) {
  layout.highest = std::max(layout.highest, slot);
  layout.token_ids.set(slot, graph.token_ids[node]);
  layout.scores.set(slot, graph.scores[node]);
  const ChildBytes bytes = graph.bytes_of(node);
  if (bytes.empty()) return;
  const std::span<const std::uint32_t> targets = graph.targets_of(node);
  const std::uint32_t b = find_base(layout, bytes);
  layout.base[slot] = static_cast<std::int32_t>(b);
  for (std::size_t e = 0; e < bytes.size(); ++e) {
    const std::uint32_t target = b + bytes[e];
    layout.check[target] = slot;
    layout.free.occupy(target);
    layout.highest = std::max(layout.highest, target);
    queue.push_back({targets[e], target});
  }
}

// Every used slot's parent is a state in range whose base leads back to it;
// every free slot holds the free-slot values.
[[maybe_unused]] bool entries_in_bounds(const Layout& layout) {
  const std::size_t length = layout.check.size();
  for (std::size_t s = 0; s < length; ++s) {
    const std::int32_t b = layout.base[s];
    if (b < 0 || static_cast<std::size_t>(b) >= length) return false;
    if (layout.check[s] == kFreeSlot) {
      if (b != 0 || layout.token_ids[s] || layout.scores[s]) return false;
      continue;
    }
    if (s == 0) continue;
    const std::uint32_t parent = layout.check[s];
    if (parent >= length || layout.base[parent] < 1) return false;
    if (s - static_cast<std::size_t>(layout.base[parent]) > 255) return false;
  }
  return length >= 1 && layout.check[0] == 0;
}

void cut(Layout& layout) {
  layout.resize_all(std::size_t{layout.highest} + 1);
  layout.base.shrink_to_fit();
  layout.check.shrink_to_fit();
  layout.token_ids.shrink_to_fit();
  layout.scores.shrink_to_fit();
}

}  // namespace

DoubleArrayTrie flatten(const NodeGraph& graph, std::string prefix) {
  Layout layout(std::max<std::size_t>(4 * graph.size(), 512));
  ensure_room(layout, 1);
  layout.check[0] = 0;  // the root is its own parent and counts as occupied
  layout.free.occupy(0);
  std::vector<Placement> queue{{0, 0}};
  queue.reserve(graph.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const Placement entry = queue[head];
    place_state(layout, graph, entry.node, entry.slot, queue);
  }
  cut(layout);
  assert(entries_in_bounds(layout));

  DoubleArrayTrie trie;
  trie.base = move_to_huge_pages(std::move(layout.base));
  trie.check = move_to_huge_pages(std::move(layout.check));
  trie.token_ids = std::move(layout.token_ids);
  trie.scores = std::move(layout.scores);
  trie.prefix = std::move(prefix);
  return trie;
}

DoubleArrayTrie flatten(NodeArray nodes, std::string prefix) {
  const NodeGraph graph = graph_of(nodes);
  nodes = {};
  return flatten(graph, std::move(prefix));
}

}  // namespace trie_builder
