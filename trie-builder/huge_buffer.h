// HugeBuffer: an array of 32-bit entries held either in reserved huge pages
// (Mapped, trie-builder/huge_mapping.h) or in an ordinary heap array (Heap).
// Readers see only data() and size(); the form matters for release alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trie-builder/huge_mapping.h"

namespace trie_builder {

enum class BufferForm : std::uint8_t { Heap, Mapped };

template <class T>
class HugeBuffer {
  static_assert(sizeof(T) == 4, "HugeBuffer holds 32-bit entries");

 public:
  HugeBuffer() = default;
  explicit HugeBuffer(std::vector<T> heap);  // Heap form
  HugeBuffer(HugeBuffer&& other) noexcept;
  HugeBuffer& operator=(HugeBuffer&& other) noexcept;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  ~HugeBuffer() { release(); }

  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  BufferForm form() const { return mapping_.mapped() ? BufferForm::Mapped : BufferForm::Heap; }
  std::size_t mapping_length() const { return mapping_.length(); }  // bytes; 0 for Heap

  // Unmaps or frees now; the buffer is empty afterwards.
  void release();

  template <class U>
  friend HugeBuffer<U> move_to_huge_pages(std::vector<U> entries, std::size_t page);

 private:
  std::vector<T> heap_;
  HugeMapping mapping_;
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// Moves `entries` into a huge-page mapping when the system grants one, and
// keeps them on the heap otherwise (also when empty). Never fails.
template <class T>
HugeBuffer<T> move_to_huge_pages(std::vector<T> entries);
// The same with the huge page size already read (huge_page_size()), for a
// caller that moves several arrays.
template <class T>
HugeBuffer<T> move_to_huge_pages(std::vector<T> entries, std::size_t page);

// The system's huge page size in bytes (from /proc/meminfo), or 0 if unknown.
std::size_t huge_page_size();

}  // namespace trie_builder
