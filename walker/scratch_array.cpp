/*
 * Picks the source of a scratch block by size and frees it by the same route, which the block's
 * own mapping records.
 */
#include "walker/scratch_array.h"

#include <new>
#include <utility>

namespace walker::detail {

ScratchBlock allocate_scratch(std::size_t bytes) {
  if (bytes >= kHugeFrom) {
    trie_builder::HugeMapping mapping =
        trie_builder::HugeMapping::map(bytes, trie_builder::kTransparentHugePage, trie_builder::HugePages::Transparent);
    // Braced initialisers run left to right, so address and length are read before the mapping is
    // moved.
    if (mapping.mapped()) return {mapping.data(), mapping.length(), std::move(mapping)};
  }
  return {::operator new(bytes), bytes, {}};
}

void release_scratch(ScratchBlock& block) {
  if (block.mapping.mapped()) {
    block.mapping.release();
  } else {
    ::operator delete(block.data);
  }
  block.data = nullptr;
  block.bytes = 0;
}

}  // namespace walker::detail
