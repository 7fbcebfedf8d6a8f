// Each byte is judged together with the three before it, 32 at a time and
// without branches, by table lookups on nibbles: the two nibbles of the byte
// before and the high nibble of the byte itself each give a set of the
// faults that pair may show, and a fault is real when all three sets hold
// it. A fault the pair alone cannot settle (a continuation after a
// continuation) is then settled by whether the byte two or three back opens
// a three- or four-byte sequence. The method is the one Keiser and Lemire
// published ("Validating UTF-8 In Less Than One Instruction Per Byte").
#include "vocab-ir/utf8_avx2.h"

#include <immintrin.h>

#include <cstdint>

namespace vocab_ir {
namespace {

// The faults of a pair (previous byte, byte), one bit each.
constexpr std::uint8_t kTooShort = 1 << 0;    // lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;     // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;   // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;    // F4..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;   // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;   // C0 or C1, then a continuation
constexpr std::uint8_t kLarge1000 = 1 << 6;   // F0 or F5..FF, then 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;    // continuation, then a continuation
// The faults that do not depend on the low nibble of the previous byte.
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;

using Table = std::uint8_t[16];

// By the previous byte's high nibble.
constexpr Table kByPreviousHigh = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // continuations
    kTooShort | kOverlong2,                                                          // C0..CF
    kTooShort,                                                                       // D0..DF
    kTooShort | kOverlong3 | kSurrogate,                                             // E0..EF
    kTooShort | kTooLarge | kLarge1000,                                              // F0..FF
};

// By the previous byte's low nibble.
constexpr Table kByPreviousLow = {
    kAnyLow | kOverlong3 | kOverlong2 | kLarge1000,  // C0, E0, F0
    kAnyLow | kOverlong2,                            // C1
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge,  // F4
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000 | kSurrogate,  // ED
    kAnyLow | kTooLarge | kLarge1000,
    kAnyLow | kTooLarge | kLarge1000,
};

// By the byte's own high nibble.
constexpr std::uint8_t kContinuation = kTooLong | kOverlong2 | kTwoConts;
constexpr Table kByHigh = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
    kContinuation | kOverlong3 | kLarge1000,                                                  // 80..8F
    kContinuation | kOverlong3 | kTooLarge,                                                   // 90..9F
    kContinuation | kSurrogate | kTooLarge,                                                   // A0..AF
    kContinuation | kSurrogate | kTooLarge,                                                   // B0..BF
    kTooShort, kTooShort, kTooShort, kTooShort,                                               // leads
};

[[gnu::target("avx2")]] __m256i table(const Table& t) {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  return _mm256_broadcastsi128_si256(half);
}

// The bytes of `block` moved k places later, the first k taken from the end
// of `before`.
template <int K>
[[gnu::target("avx2")]] __m256i shifted(__m256i block, __m256i before) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - K);
}

}  // namespace

// The processor's features are read once at program start by the compiler's
// runtime; asking costs a load, so nothing is kept here.
bool avx2_available() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] std::size_t avx2_checked_prefix(const unsigned char* s, std::size_t n) {
  const __m256i by_previous_high = table(kByPreviousHigh);
  const __m256i by_previous_low = table(kByPreviousLow);
  const __m256i by_high = table(kByHigh);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  // Saturating subtraction of these leaves the high bit set exactly on
  // bytes from E0 (three-byte leads) and from F0 (four-byte leads).
  const __m256i below_three_byte_lead = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i below_four_byte_lead = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m256i high_bits = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i before = _mm256_setzero_si256();  // as if ASCII came first
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i previous = shifted<1>(block, before);
    const __m256i previous_high = _mm256_and_si256(_mm256_srli_epi16(previous, 4), low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(block, 4), low_nibble);
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(by_previous_high, previous_high),
                         _mm256_shuffle_epi8(by_previous_low, _mm256_and_si256(previous, low_nibble))),
        _mm256_shuffle_epi8(by_high, high));
    // Where a continuation is due as the third or fourth byte of a
    // sequence, kTwoConts is expected rather than a fault.
    const __m256i due = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(shifted<2>(block, before), below_three_byte_lead),
                        _mm256_subs_epu8(shifted<3>(block, before), below_four_byte_lead)),
        high_bits);
    if (!_mm256_testz_si256(_mm256_xor_si256(faults, due), _mm256_xor_si256(faults, due))) return i;
    before = block;
  }
  return i;
}

}  // namespace vocab_ir
