// Strict UTF-8 validation (RFC 3629): no overlong forms, no surrogates,
// nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vocab_ir {

// The offset of the first byte of the first ill-formed sequence of `bytes`
// (a truncated sequence counts as ill-formed at its lead byte), or nullopt
// when all of `bytes` is valid UTF-8.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// The same answer from the byte-wise check alone, as on processors without
// AVX2, where find_invalid_utf8 takes this road; tests compare the two.
std::optional<std::size_t> find_invalid_utf8_plain(std::string_view bytes);

}  // namespace vocab_ir
