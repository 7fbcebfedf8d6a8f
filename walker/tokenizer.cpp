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

runeforge::Result<Tokenizer> compile_tokenizer(vocab_ir::VocabIr ir, runeforge::Interrupt* interrupt) {
  trie_builder::DoubleArrayTrie trie = trie_builder::build(ir, interrupt);
  if (runeforge::poll(interrupt)) return runeforge::interrupted_error();
  BpeModel bpe = build_bpe_model(ir, interrupt);
  if (runeforge::poll(interrupt)) return runeforge::interrupted_error();
  return Tokenizer(std::move(ir), std::move(trie), std::move(bpe));
}

Tokenizer compile_tokenizer(vocab_ir::VocabIr ir) {
  return std::move(compile_tokenizer(std::move(ir), nullptr)).value();
}

runeforge::Result<Tokenizer> load_tokenizer(std::string_view path, runeforge::Interrupt* interrupt) {
  vocab_ir::VocabIr ir;
  {
    RUNEFORGE_TRY(std::string text, vocab_ir::read_vocab_file(path));
    if (runeforge::poll(interrupt)) return runeforge::interrupted_error();
    RUNEFORGE_TRY(vocab_ir::HfJson json, vocab_ir::parse_tokenizer_json(text));
    text = {};  // the text and the trie never occupy memory together
    if (runeforge::poll(interrupt)) return runeforge::interrupted_error();
    RUNEFORGE_TRY(ir, vocab_ir::build_vocab_ir(std::move(json.model)));
  }
  return compile_tokenizer(std::move(ir), interrupt);
}

}  // namespace walker
