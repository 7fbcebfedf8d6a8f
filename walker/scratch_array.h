// ScratchArray: uninitialised storage whose old contents mean nothing once
// it has to grow: the working arrays of one word, reused from word to word,
// and the slots of the BPE merge table (walker/u64_map.h).
//
// The queue path of a word of millions of code points reads its arrays at
// random positions (the heap, the position index, the per-position
// records), and with 4 KiB pages nearly every such read also misses the
// TLB. So an array of kHugeFrom bytes or more is its own mapping of
// transparent huge pages (trie-builder/huge_mapping.h), rounded up to whole
// 2 MiB pages; the fewer TLB misses outweigh zeroing the fresh huge pages. A
// smaller array, or any array when the mapping fails, comes from plain
// operator new (which also makes a failed allocation the usual
// std::bad_alloc): most words that reach the queue are short, and an
// aligned allocation would cost a text of short lines more than a line
// boundary gains in arrays that stay in the caches anyway.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "trie-builder/huge_mapping.h"

namespace walker {

namespace detail {

// Storage of at least `bytes` bytes: a mapping (aligned to a huge page,
// `bytes` rounded up to whole ones) when `mapping` holds one, else a block
// from operator new. Never null once allocated.
struct ScratchBlock {
  void* data = nullptr;
  std::size_t bytes = 0;
  trie_builder::HugeMapping mapping;
};

ScratchBlock allocate_scratch(std::size_t bytes);
// Frees the storage of `block`, which holds some, and leaves it empty.
void release_scratch(ScratchBlock& block);

inline constexpr std::size_t kHugeFrom = trie_builder::kTransparentHugePage;  // an array that can fill one

}  // namespace detail

template <class T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ScratchArray() = default;
  ScratchArray(ScratchArray&& other) noexcept : block_(std::exchange(other.block_, {})) {}
  ScratchArray& operator=(ScratchArray&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, {});
    }
    return *this;
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() { release(); }

  // Makes room for `count` entries. Contents survive only when there
  // already was room; growth at least doubles, so a text of ever longer
  // words allocates O(log) times.
  void reserve_discarding(std::size_t count) {
    if (count <= capacity()) return;
    const std::size_t wanted = count > 2 * capacity() ? count : 2 * capacity();
    release();
    block_ = detail::allocate_scratch(wanted * sizeof(T));
  }

  std::size_t capacity() const { return block_.bytes / sizeof(T); }
  T* data() { return static_cast<T*>(block_.data); }
  const T* data() const { return static_cast<const T*>(block_.data); }
  T& operator[](std::size_t index) { return data()[index]; }
  const T& operator[](std::size_t index) const { return data()[index]; }

 private:
  // Inline for the empty case: an encode call makes several arrays that a
  // text of one-token words never grows.
  void release() {
    if (block_.data != nullptr) detail::release_scratch(block_);
  }

  detail::ScratchBlock block_;
};

}  // namespace walker
