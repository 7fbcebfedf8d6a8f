#include "walker/scratch_array.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace walker::detail {
namespace {

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// An over-sized mapping trimmed to a huge page boundary at both ends, so
// that every huge page of the array can be a whole one.
void* map_huge_aligned(std::size_t bytes) {
  const std::size_t span = bytes + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  if (const std::uintptr_t tail = start + span - (aligned + bytes); tail > 0) {
    munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  }
  void* data = reinterpret_cast<void*>(aligned);
  madvise(data, bytes, MADV_HUGEPAGE);  // only a hint: without it the array is merely slower
  return data;
}

}  // namespace

ScratchBlock allocate_scratch(std::size_t bytes) {
  if (bytes >= kHugeFrom) {
    const std::size_t rounded = round_up(bytes, kHugePage);
    if (void* data = map_huge_aligned(rounded)) return {data, rounded, true};
  }
  return {::operator new(bytes), bytes, false};
}

void release_scratch(ScratchBlock block) {
  if (block.data == nullptr) return;
  if (block.huge) {
    munmap(block.data, block.bytes);
  } else {
    ::operator delete(block.data);
  }
}

}  // namespace walker::detail
