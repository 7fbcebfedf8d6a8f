// The small byte helpers of the hot loops: unaligned little-endian loads,
// the constants of eight-bytes-at-a-time tests, and an inline equality of
// two short byte slices. x86-64 only: loads are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vocab_ir {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101u;     // 1 in each byte of a word
inline constexpr std::uint64_t kHighBitOfEach = 0x8080808080808080u;  // the top bit of each byte

inline std::uint64_t load_u64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint32_t load_u32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Byte equality of two slices of `size` bytes, inline and without a loop
// over single bytes: keys and words are short, and a call to memcmp costs
// more than they do. The last eight, four or three bytes are compared by
// overlapping loads that stay within the slices.
inline bool same_bytes(const char* a, const char* b, std::size_t size) {
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      if (load_u64(a + i) != load_u64(b + i)) return false;
    }
    return load_u64(a + size - 8) == load_u64(b + size - 8);
  }
  if (size >= 4) return load_u32(a) == load_u32(b) && load_u32(a + size - 4) == load_u32(b + size - 4);
  if (size == 0) return true;
  return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
}

}  // namespace vocab_ir
