#include "trie-builder/trie_builder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace trie_builder {
namespace {

// Files mostly list the vocabulary by id, and ids that rise from entry to
// entry repeat none: one pass of comparisons. Otherwise ids are usually dense
// from 0, where a bitmap finds a repeat in one pass; sparse ids are sorted
// instead. The ids are read by entry number, front to back, rather than
// through the table in hash order.
bool some_id_repeats(const vocab_ir::StringMap<std::uint32_t>& vocab) {
  const std::size_t count = vocab.size();
  if (count == 0) return false;
  std::uint32_t highest = vocab.value_at(0);
  bool rising = true;
  for (std::size_t entry = 1; entry < count; ++entry) {
    const std::uint32_t id = vocab.value_at(entry);
    rising &= id > highest;
    highest = std::max(highest, id);
  }
  if (rising) return false;
  if (highest / 4 < count) {
    std::vector<bool> seen(std::size_t{highest} + 1, false);
    for (std::size_t entry = 0; entry < count; ++entry) {
      const std::uint32_t id = vocab.value_at(entry);
      if (seen[id]) return true;
      seen[id] = true;
    }
    return false;
  }
  std::vector<std::uint32_t> ids;
  ids.reserve(count);
  for (std::size_t entry = 0; entry < count; ++entry) ids.push_back(vocab.value_at(entry));
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

}  // namespace

// Every leaf ends a token. With distinct token ids no two leaves agree, so by
// induction over depth no two nodes do and minimisation would return its
// input unchanged; merge ranks and links, which only feed it, are then not
// computed either. The layout is the same either way (tests compare it with
// the literal pipeline).
//
// Every stage asks `interrupt` as it goes or at its end.
DoubleArrayTrie build(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt) {
  std::string prefix = ir.continuing_subword_prefix.value_or("##");
  if (!some_id_repeats(ir.vocab)) {
    NodeGraph graph = marked_graph(ir);
    if (runeforge::poll(interrupt)) return {};
    return flatten(graph, std::move(prefix), interrupt);
  }
  NodeArray nodes = build_nodes(ir, interrupt);
  if (runeforge::poll(interrupt)) return {};
  if (nodes.size() >= 2) minimize_trie_states(nodes, interrupt);
  if (runeforge::poll(interrupt)) return {};
  return flatten(std::move(nodes), std::move(prefix), interrupt);
}

}  // namespace trie_builder
