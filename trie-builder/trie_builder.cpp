#include "trie-builder/trie_builder.h"

#include <utility>

namespace trie_builder {

DoubleArrayTrie build(const vocab_ir::VocabIr& ir) {
  NodeArray nodes = build_nodes(ir);
  if (nodes.size() >= 2) minimize_trie_states(nodes);
  std::string prefix = ir.continuing_subword_prefix.value_or("##");
  return flatten(std::move(nodes), std::move(prefix));
}

}  // namespace trie_builder
