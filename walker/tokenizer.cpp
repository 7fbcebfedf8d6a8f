/*
 * Turns a definition file, or an already decoded vocabulary, into a finished Tokenizer. Loading
 * runs in stages, read, parse, build the IR, then compile, and the first failure ends it.
 * Compiling derives the trie and the merge model from the IR while it is still intact, and only
 * then moves all three into the constructor, which looks up the remaining fields.
 */
#include "walker/tokenizer.h"

#include "trie-builder/trie_builder.h"
#include "vocab-ir/file_reader.h"
#include "vocab-ir/hf_json.h"
#include "walker/wordpiece_encoder.h"

namespace walker {
namespace {

// The id of `first`, else of `second`, else nothing; exact matches only.
std::optional<std::uint32_t> find_unk_id(const vocab_ir::StringMap<std::uint32_t>& vocab, std::string_view first,
                                         std::string_view second) {
  if (const auto found = vocab.find(first); found != vocab.end()) return found->second;
  if (const auto found = vocab.find(second); found != vocab.end()) return found->second;
  return std::nullopt;
}

std::optional<std::uint32_t> unk_id_of(const vocab_ir::VocabIr& ir) {
  if (ir.kind == vocab_ir::ModelKind::WordPiece) return find_unk_id(ir.vocab, "[UNK]", "<unk>");
  if (ir.kind == vocab_ir::ModelKind::Unigram) return find_unk_id(ir.vocab, "<unk>", "[UNK]");
  return std::nullopt;
}

}  // namespace

// The last two initialisers read the members, not the moved-from parameters, so ir and trie must
// stay declared ahead of unk_id and after_prefix.
Tokenizer::Tokenizer(vocab_ir::VocabIr ir_in, trie_builder::DoubleArrayTrie trie_in, BpeModel bpe_in)
    : ir(std::move(ir_in)),
      trie(std::move(trie_in)),
      bpe(std::move(bpe_in)),
      unk_id(unk_id_of(ir)),
      after_prefix(wordpiece_call(trie, std::nullopt).after_prefix) {}

Tokenizer::~Tokenizer() {
  ir = {};
  trie.base.release();
  trie.check.release();
}

runeforge::Result<Tokenizer> compile_tokenizer(vocab_ir::VocabIr ir, runeforge::Interrupt* interrupt) {
  trie_builder::DoubleArrayTrie trie = trie_builder::build(ir, interrupt);
  // The builder returns a plain trie with no status, so a stop is reported from here.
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
    // The IR is declared outside this block so that the parsed JSON is destroyed before
    // compilation starts.
    RUNEFORGE_TRY(ir, vocab_ir::build_vocab_ir(std::move(json.model)));
  }
  return compile_tokenizer(std::move(ir), interrupt);
}

}  // namespace walker
