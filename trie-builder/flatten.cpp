// Flattening: lays the node array out as the double array.
//
// Slots are assigned breadth-first from the root, children in ascending byte
// order; each state takes the smallest base b >= 1 for which the slots b + c
// of all its child bytes c are free at that moment. The search (find_base)
// picks exactly that base, but skips the crowded front of the arrays and tests
// 64 bases per step (FreeSlots), instead of testing every base from 1.
#include "trie-builder/flatten.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "module/error_chain.h"
#include "trie-builder/free_slots.h"

namespace trie_builder {
namespace {

// `base` entries are signed 32-bit and a child lands up to 255 slots past its
// base, so bases stay at or below this; a layout that needs more is an
// internal failure (raised like exhausted memory), never a wrapped index.
constexpr std::uint32_t kLargestBase = 0x7fffffffu - 255;

using ChildBytes = std::span<const std::uint8_t>;

// Developer builds (RUNEFORGE_DEVELOPER) check every layout they make.
#ifdef RUNEFORGE_CHECK_INVARIANTS
constexpr bool kCheckInvariants = true;
#else
constexpr bool kCheckInvariants = false;
#endif

// The per-slot arrays while they are being filled. They start at about the
// node count, which the layouts of real vocabularies exceed by a few dozen
// slots, all free values already in place, and grow by half when a
// search reaches past them: the slots past the highest in use are free, so
// how far the arrays run beyond it changes nothing but the memory. Growing
// them to each search's need instead would resize four arrays for about
// every second state.
struct Layout {
  Layout(std::size_t length, bool scored) : free(length) {
    token_ids.reserve(length);
    if (scored) scores.reserve(length);
    resize_all(length);
  }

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
  std::uint32_t highest = 0;  // highest slot in use
  FreeSlots free;
  // The lowest free slot above each smallest child byte, as last found:
  // slots only ever fill, so a later search for that byte can start there,
  // mostly on a slot that is still free, instead of at the crowded front.
  std::array<std::uint32_t, 256> first_free_above{};
};

// Room for slots below `need`.
void ensure_room(Layout& layout, std::uint64_t need) {
  const std::size_t length = layout.base.size();
  if (need > length) layout.resize_all(std::max<std::uint64_t>(need, length + length / 2));
}

// Of the bases b + i with bit i set in `fits`, those that put every child on
// a free slot. Four windows are combined before each test for an early end:
// the loads are independent, and the test is a branch that goes either way.
std::uint64_t fitting_bases(const FreeSlots& free, ChildBytes children, std::uint32_t b, std::uint64_t fits) {
  const auto window = [&](std::size_t e) { return free.free_window(std::uint64_t{b} + children[e]); };
  std::size_t e = 0;
  for (; e + 4 <= children.size() && fits != 0; e += 4) fits &= window(e) & window(e + 1) & window(e + 2) & window(e + 3);
  for (; e < children.size() && fits != 0; ++e) fits &= window(e);
  return fits;
}

// Every base b >= 1 that fits puts the smallest child byte on a free slot
// above that byte. So the search starts at the first free slot above it and
// tests 64 bases at a time against all child bytes, jumping over runs of
// occupied slots for the smallest byte: it meets the smallest fitting base
// first.
std::uint32_t find_base(Layout& layout, ChildBytes children) {
  const std::uint32_t first = children.front();
  const std::uint32_t last = children.back();
  std::uint32_t& from = layout.first_free_above[first];
  from = layout.free.first_free_from(std::max(from, first + 1));
  std::uint32_t b = runeforge::narrow_index(from - first, kLargestBase);
  if (children.size() == 1) {  // four states in five: the first free slot is the answer
    ensure_room(layout, std::uint64_t{from} + 1);
    return b;
  }
  for (;;) {
    // The smallest byte's window, read once per step, starts the test of the
    // others. Where it shows a whole window of occupied slots, the search
    // jumps through the summary levels, which cost more reads.
    const std::uint64_t first_fits = layout.free.free_window(std::uint64_t{b} + first);
    if (first_fits == 0) {
      b = layout.free.first_free_from(b + first) - first;
      continue;
    }
    const std::uint64_t fits = fitting_bases(layout.free, children.subspan(1), b, first_fits);
    if (fits != 0) {
      b = runeforge::narrow_index(std::uint64_t{b} + std::countr_zero(fits), kLargestBase);
      ensure_room(layout, std::uint64_t{b} + last + 1);
      return b;
    }
    b = runeforge::narrow_index(std::uint64_t{b} + 64, kLargestBase);
  }
}

// Each slot is placed once and starts absent. A slot is in use from its
// parent's placement on, which already counted it towards `highest`; the
// children count through the last one, the highest of them. The children's
// slots join the back of `slots`.
void place_state(Layout& layout, const NodeGraph& graph, std::uint32_t node, std::uint32_t slot,
                 std::deque<std::uint32_t>& slots) {
  layout.token_ids.copy_to_absent(slot, graph.token_ids, node);
  layout.scores.copy_to_absent(slot, graph.scores, node);
  const ChildBytes bytes = graph.bytes_of(node);
  if (bytes.empty()) return;
  const std::uint32_t b = find_base(layout, bytes);
  layout.base[slot] = static_cast<std::int32_t>(b);
  for (const std::uint8_t byte : bytes) {
    const std::uint32_t target = b + byte;
    layout.check[target] = slot;
    layout.free.occupy(target);
    slots.push_back(target);
  }
  layout.highest = std::max(layout.highest, b + bytes.back());
}

// A state's placement, its base search above all, as the trie steps that
// runeforge::Interrupt counts: a few microseconds in a large, crowded layout.
constexpr std::size_t kStateUnits = 64;

// A tree numbered breadth-first, children in byte order, is already in the
// order of placement: node e + 1, the end of edge e, would leave a
// breadth-first queue as the (e + 1)-th. So the nodes are placed in their
// own order and the queue holds their slots alone: about one level of the
// trie, in a deque whose small blocks are reused, where a slot per node
// would be an array of the node count in fresh pages, each first touched.
void place_tree(Layout& layout, const NodeGraph& graph, runeforge::Interrupt* interrupt) {
  std::deque<std::uint32_t> slots{0};
  for (std::uint32_t node = 0; node < graph.size(); ++node) {
    if (runeforge::charge(interrupt, kStateUnits)) return;
    const std::uint32_t slot = slots.front();
    slots.pop_front();
    place_state(layout, graph, node, slot, slots);
  }
}

// Every used slot's parent is a state in range whose base leads back to it;
// every free slot holds the free-slot values.
bool entries_in_bounds(const Layout& layout) {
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

// Copying an array to drop a spare tail of up to an eighth of what it holds
// would cost more than the memory.
template <class Array>
void drop_large_spare(Array& array, std::size_t used) {
  if (array.capacity() - used > used / 8) array.shrink_to_fit();
}

void cut(Layout& layout) {
  layout.resize_all(std::size_t{layout.highest} + 1);
  drop_large_spare(layout.base, layout.base.size());
  drop_large_spare(layout.check, layout.check.size());
  drop_large_spare(layout.token_ids, layout.token_ids.stored());
  drop_large_spare(layout.scores, layout.scores.stored());
}

}  // namespace

DoubleArrayTrie flatten(const NodeGraph& graph, std::string prefix, runeforge::Interrupt* interrupt) {
  Layout layout(graph.size() + graph.size() / 16 + 512, graph.scores.stored() != 0);
  layout.check[0] = 0;  // the root is its own parent and counts as occupied
  layout.free.occupy(0);
  place_tree(layout, graph, interrupt);
  if (interrupt != nullptr && interrupt->stopped()) return {};
  cut(layout);
  // A broken layout is an internal failure, which no caller could handle.
  if (kCheckInvariants && !entries_in_bounds(layout)) std::abort();

  DoubleArrayTrie trie;
  const std::size_t page = huge_page_size();
  trie.base = move_to_huge_pages(std::move(layout.base), page);
  trie.check = move_to_huge_pages(std::move(layout.check), page);
  trie.token_ids = std::move(layout.token_ids);
  trie.scores = std::move(layout.scores);
  trie.prefix = std::move(prefix);
  return trie;
}

}  // namespace trie_builder
