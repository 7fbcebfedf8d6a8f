// The vector pass of the UTF-8 check, for processors with AVX2.
#pragma once

#include <cstddef>

namespace vocab_ir {

// Whether this processor runs avx2_checked_prefix; asked once per process.
bool avx2_available();

// Checks the 32-byte blocks of s[0, n) in order and returns where the first
// block that fails begins, or where the last whole block ends. Every byte
// before that offset is part of a well-formed sequence or of one that is cut
// off there, so a byte-wise check may resume at the character that holds
// the returned offset. Only when avx2_available().
std::size_t avx2_checked_prefix(const unsigned char* s, std::size_t n);

}  // namespace vocab_ir
