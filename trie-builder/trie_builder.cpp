#include "trie-builder/trie_builder.h"

#include <utility>

#include "trie-builder/flatten.h"
#include "trie-builder/node_graph.h"

namespace trie_builder {

DoubleArrayTrie build(const vocab_ir::VocabIr& ir) {
  return flatten(marked_graph(ir), ir.continuing_subword_prefix.value_or("##"));
}

DoubleArrayTrie build(const vocab_ir::StringMap<std::uint32_t>& tokens, std::string prefix) {
  return flatten(marked_graph(tokens), std::move(prefix));
}

}  // namespace trie_builder
