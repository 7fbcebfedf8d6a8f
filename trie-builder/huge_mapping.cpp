#include "trie-builder/huge_mapping.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace trie_builder {
namespace {

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// An over-sized mapping trimmed to a huge page boundary at both ends, so
// that every huge page of it can be a whole one.
void* map_aligned(std::size_t length, std::size_t page) {
  const std::size_t span = length + page;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, page);
  if (aligned > start) munmap(raw, aligned - start);
  if (const std::uintptr_t tail = start + span - (aligned + length); tail > 0) {
    munmap(reinterpret_cast<void*>(aligned + length), tail);
  }
  void* data = reinterpret_cast<void*>(aligned);
  madvise(data, length, MADV_HUGEPAGE);  // only a hint: without it the memory is merely slower
  return data;
}

}  // namespace

HugeMapping HugeMapping::map(std::size_t bytes, std::size_t page, HugePages kind) {
  const std::size_t length = round_up(bytes, page);
  void* data = nullptr;
  if (kind == HugePages::Transparent) {
    data = map_aligned(length, page);
  } else {
    data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (data == MAP_FAILED) data = nullptr;
  }
  return data ? HugeMapping(data, length) : HugeMapping();
}

HugeMapping::HugeMapping(HugeMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

HugeMapping& HugeMapping::operator=(HugeMapping&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

void HugeMapping::release() {
  if (data_ != nullptr) munmap(data_, length_);
  data_ = nullptr;
  length_ = 0;
}

}  // namespace trie_builder
