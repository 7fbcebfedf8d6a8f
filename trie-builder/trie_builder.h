// The trie builder's entry points: a vocabulary in, a DoubleArrayTrie out.
#pragma once

#include <cstdint>
#include <string>

#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_builder {

// The trie of `ir`: the token tree marked with ids and Unigram scores
// (marked_graph), laid out by flatten. The prefix is the IR's
// continuing_subword_prefix when present (an empty one stays empty), else
// "##". Cannot fail other than by exhausting memory, or by `interrupt`
// stopping the work, which leaves an unusable trie to be discarded (the
// caller asks interrupt->stopped()).
DoubleArrayTrie build(const vocab_ir::VocabIr& ir, runeforge::Interrupt* interrupt = nullptr);

// The trie of `tokens` alone (each token's id at its end state, no scores),
// with `prefix` as the trie's prefix.
DoubleArrayTrie build(const vocab_ir::StringMap<std::uint32_t>& tokens, std::string prefix);

}  // namespace trie_builder
