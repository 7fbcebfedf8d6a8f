#include "walker/tokenizer.h"

#include "trie-builder/trie_builder.h"
#include "vocab-ir/file_reader.h"
#include "vocab-ir/hf_json.h"

namespace walker {

Tokenizer::~Tokenizer() {
  ir = {};
  trie.base.release();
  trie.check.release();
}

Tokenizer compile_tokenizer(vocab_ir::VocabIr ir) {
  trie_builder::DoubleArrayTrie trie = trie_builder::build(ir);
  BpeModel bpe = build_bpe_model(ir);
  return Tokenizer(std::move(ir), std::move(trie), std::move(bpe));
}

runeforge::Result<Tokenizer> load_tokenizer(std::string_view path) {
  vocab_ir::VocabIr ir;
  {
    RUNEFORGE_TRY(std::string text, vocab_ir::read_vocab_file(path));
    RUNEFORGE_TRY(vocab_ir::HfJson json, vocab_ir::parse_tokenizer_json(text));
    text = {};  // the text and the trie never occupy memory together
    RUNEFORGE_TRY(ir, vocab_ir::build_vocab_ir(std::move(json.model)));
  }
  return compile_tokenizer(std::move(ir));
}

}  // namespace walker
