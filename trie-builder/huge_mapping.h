// HugeMapping: an anonymous private mapping of whole huge pages, unmapped
// over its whole length when it goes; the one place that maps huge pages.
//
// Two kinds. Reserved takes pages from the system's huge page pool
// (MAP_HUGETLB), which a system grants only when the pool has free pages:
// the trie's base and check, read on every transition for the tokenizer's
// life. Transparent is an ordinary mapping aligned to huge pages and marked
// MADV_HUGEPAGE before its first touch, which the kernel backs with huge
// pages when transparent huge pages are on for marked regions: the
// encoder's scratch arrays, which a long word reads at random.
#pragma once

#include <cstddef>

namespace trie_builder {

// The size of a transparent huge page: x86-64 and arm64 with 4 KiB base pages.
inline constexpr std::size_t kTransparentHugePage = std::size_t{2} << 20;

enum class HugePages { Reserved, Transparent };

class HugeMapping {
 public:
  // A mapping of `bytes` (> 0) rounded up to whole pages of `page` bytes
  // (the system's huge page size, > 0), or an empty one when the system
  // refuses it. Never fails otherwise.
  static HugeMapping map(std::size_t bytes, std::size_t page, HugePages kind);

  HugeMapping() = default;
  HugeMapping(HugeMapping&& other) noexcept;
  HugeMapping& operator=(HugeMapping&& other) noexcept;
  HugeMapping(const HugeMapping&) = delete;
  HugeMapping& operator=(const HugeMapping&) = delete;
  ~HugeMapping() {
    if (mapped()) release();
  }

  void* data() const { return data_; }
  std::size_t length() const { return length_; }  // bytes, whole pages; 0 when empty
  bool mapped() const { return data_ != nullptr; }

  // Unmaps now; the mapping is empty afterwards.
  void release();

 private:
  HugeMapping(void* data, std::size_t length) : data_(data), length_(length) {}

  void* data_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace trie_builder
