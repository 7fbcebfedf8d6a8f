// FUZZ_CHECK: an invariant of a fuzz target. A violation aborts, so that
// libFuzzer records the input as a crash and the replay test fails, in
// sanitizer and plain builds alike (assert would vanish under NDEBUG).
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)
