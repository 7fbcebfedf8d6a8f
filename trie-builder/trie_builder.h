// The trie builder's entry point: VocabIr in, DoubleArrayTrie out.
#pragma once

#include <string>

#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"
#include "trie-builder/node_graph.h"
#include "trie-builder/trie_nodes.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

// The trie of `ir`: nodes, minimisation (from two nodes on), flattening,
// then the huge-page move of base and check. The prefix is the IR's
// continuing_subword_prefix when present (an empty one stays empty), else
// "##". Cannot fail other than by exhausting memory, or by `interrupt`
// stopping the work, which leaves an unusable trie to be discarded (the
// caller asks interrupt->stopped()).
DoubleArrayTrie build(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt = nullptr);

// Lays the nodes (node 0 the root) out as a double array: breadth-first,
// children in ascending byte order, each state on the smallest base >= 1
// whose child slots are all free at that moment; the arrays end one past the
// highest slot in use. A node with several incoming edges (after
// minimisation) is laid out, with its data and its children, under each of
// them, so every path of the node graph is a state of its own. Consumes
// `nodes`; base and check go to huge pages when the system grants them.
// When `interrupt` stops the work the result is an empty trie.
DoubleArrayTrie flatten(const NodeGraph& graph, std::string prefix, runeforge::Interrupt* interrupt = nullptr);
DoubleArrayTrie flatten(NodeArray nodes, std::string prefix, runeforge::Interrupt* interrupt = nullptr);

}  // namespace trie_builder
