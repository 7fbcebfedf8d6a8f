// The one hash of the project, used by every map.
//
// Seeded at random once per process so that no result can come to depend on
// a map's iteration order and crafted keys cannot be aimed at a bucket. The
// mixing step is a 64x64->128 multiply folded to 64 bits; it reads the key
// eight bytes at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vocab-ir/bytes.h"
#include "vocab-ir/flat_string_map.h"

namespace vocab_ir {

// Random, drawn on first use, constant for the rest of the process.
std::uint64_t process_seed();

namespace detail {
__extension__ typedef unsigned __int128 Uint128;
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const Uint128 product = static_cast<Uint128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
// The last n < 8 bytes in at most two loads: two overlapping words, or the
// first, middle and last byte, which between them cover every byte of a
// tail that short. Together with the length, which the hash mixes in first,
// the value is determined by the bytes.
inline std::uint64_t load_tail(const char* p, std::size_t n) {
  if (n >= 4) return (std::uint64_t{load_u32(p)} << 32) | load_u32(p + n - 4);
  if (n == 0) return 0;
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
}
constexpr std::uint64_t kMixA = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMixB = 0xe7037ed1a0b428dbULL;
}  // namespace detail

inline std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t h = seed ^ (n * detail::kMixA);
  for (; n >= 8; n -= 8, p += 8) {
    h = detail::fold_multiply(h ^ load_u64(p), detail::kMixB);
  }
  h = detail::fold_multiply(h ^ detail::load_tail(p, n), detail::kMixA);
  return detail::fold_multiply(h, detail::kMixB);
}

// One fold of a 128-bit product: its high half brings every bit of the
// value down to the low bits that place a key, so a second round would only
// lengthen the wait of every merge-table lookup, which it heads.
inline std::uint64_t hash_u64(std::uint64_t value, std::uint64_t seed) {
  return detail::fold_multiply(value ^ seed, detail::kMixA);
}

// Transparent, so maps keyed by std::string can be probed with a string_view
// without building a string.
struct SeededHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return hash_bytes(key, seed); }
  std::size_t operator()(const std::string& key) const { return hash_bytes(key, seed); }
  std::size_t operator()(std::uint64_t key) const { return hash_u64(key, seed); }
  std::uint64_t seed = process_seed();
};

// Every map keyed by strings.
template <class V>
using StringMap = FlatStringMap<V, SeededHash>;

}  // namespace vocab_ir
