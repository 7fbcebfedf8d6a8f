#include "trie-builder/trie_builder.h"

#include <utility>

#include "trie-builder/flatten.h"
#include "trie-builder/node_graph.h"

namespace trie_builder {

// The token tree is asked to stop at its end, the layout as it goes.
DoubleArrayTrie build(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt) {
  const NodeGraph graph = marked_graph(ir);
  if (runeforge::poll(interrupt)) return {};
  return flatten(graph, ir.continuing_subword_prefix.value_or("##"), interrupt);
}

DoubleArrayTrie build(const vocab_ir::StringMap<std::uint32_t>& tokens, std::string prefix) {
  return flatten(marked_graph(tokens), std::move(prefix));
}

}  // namespace trie_builder
