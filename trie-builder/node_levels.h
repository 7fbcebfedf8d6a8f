// Breadth-first construction of the node array from a whole vocabulary.
#pragma once

#include <cstdint>

#include "trie-builder/trie_nodes.h"
#include "vocab-ir/seeded_hash.h"

namespace trie_builder {

// The trie of every token of `vocab`, each end node carrying its token's id:
// the nodes insert_token makes in any order of insertion (the keys are
// unique, so no id replaces another), but numbered breadth-first, children
// in ascending byte order. No marks and no links.
NodeArray breadth_first_nodes(const vocab_ir::StringMap<std::uint32_t>& vocab);

}  // namespace trie_builder
