// The trie builder's entry point: VocabIr in, DoubleArrayTrie out.
#pragma once

#include <string>

#include "trie-builder/double_array_trie.h"
#include "trie-builder/trie_nodes.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

// Nodes, minimisation, flattening, then the huge-page move of base and check.
// Cannot fail other than by exhausting memory.
DoubleArrayTrie build(const vocab_ir::VocabIr& ir);

// Lays the node array out as a double array (consumes it).
DoubleArrayTrie flatten(NodeArray nodes, std::string prefix);

}  // namespace trie_builder
