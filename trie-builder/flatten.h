// Flattening: the node tree laid out as the double array.
#pragma once

#include <string>

#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"
#include "trie-builder/node_graph.h"

namespace trie_builder {

// Lays the tree out as a double array: breadth-first, children in ascending
// byte order, each state on the smallest base >= 1 whose child slots are all
// free at that moment; the arrays end one past the highest slot in use.
// base and check go to huge pages when the system grants them. Fails only
// by exhausting memory (a layout past 2^31 slots counts as that too), or by
// `interrupt` stopping the work, which gives an empty trie.
DoubleArrayTrie flatten(const NodeGraph& graph, std::string prefix, runeforge::Interrupt* interrupt = nullptr);

}  // namespace trie_builder
