// A ready tokenizer: what one PyTokenizer instance owns, built from a
// definition file and never changed afterwards (walker/encode.h uses it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "module/error_chain.h"
#include "module/interrupt.h"
#include "trie-builder/double_array_trie.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/bpe_model.h"

namespace walker {

struct Tokenizer {
  vocab_ir::VocabIr ir;
  trie_builder::DoubleArrayTrie trie;
  BpeModel bpe;  // the merge table, compiled once here rather than per encode call
  // Found once here too, since neither the vocabulary nor the trie changes:
  // the UNK id of a WordPiece ("[UNK]", else "<unk>") or Unigram ("<unk>",
  // else "[UNK]") vocabulary, exact matches only, and the trie state after
  // the continuing-subword prefix (nothing when no token begins with it).
  std::optional<std::uint32_t> unk_id;
  std::optional<std::uint32_t> after_prefix;

  Tokenizer(vocab_ir::VocabIr ir_in, trie_builder::DoubleArrayTrie trie_in, BpeModel bpe_in);
  Tokenizer(Tokenizer&&) = default;
  // Release order: the IR, then base and check, then the other trie arrays.
  ~Tokenizer();
};

// Compiles a decoded vocabulary: the trie, and for BPE the finished merge
// model (build_bpe_model). Fails only by exhausting memory, or, with
// runeforge::interrupted_error(), when `interrupt` stops the work.
runeforge::Result<Tokenizer> compile_tokenizer(vocab_ir::VocabIr ir, runeforge::Interrupt* interrupt);
// The same, never stopped.
Tokenizer compile_tokenizer(vocab_ir::VocabIr ir);

// Reads, decodes and compiles a definition file. The file text is released
// as soon as the IR exists. Errors are those of the reader, the JSON schema
// and build_vocab_ir, and runeforge::interrupted_error() when `interrupt`
// stops the work (asked between the stages and during the long ones).
runeforge::Result<Tokenizer> load_tokenizer(std::string_view path, runeforge::Interrupt* interrupt = nullptr);

}  // namespace walker
