/*
 * Joins two random draws into the seed SeededHash takes by default.
 */
#include "vocab-ir/seeded_hash.h"

#include <random>

namespace vocab_ir {

std::uint64_t process_seed() {
  // Concurrent first callers wait for one initialisation.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

}  // namespace vocab_ir
