// What the differential tests share to make seeded random text: any
// Unicode scalar value, and a code point appended as UTF-8.
#pragma once

#include <random>
#include <string>

#include "walker/code_point.h"

namespace support {

inline void append_utf8(std::string& out, char32_t cp) {
  char buffer[4];
  out.append(buffer, walker::encode_code_point(cp, buffer));
}

// A code point of any plane, never a surrogate.
inline char32_t random_scalar(std::mt19937& random) {
  char32_t cp;
  do {
    cp = random() % 0x110000;
  } while (cp >= 0xD800 && cp <= 0xDFFF);
  return cp;
}

}  // namespace support
