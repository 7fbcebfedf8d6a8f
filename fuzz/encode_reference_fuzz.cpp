// The encoders against the plain reference encoders of the C++ tests, on the
// small vocabularies of fuzzed_vocabulary.h and short fuzzed text (the
// references look up every substring of a word, so texts are capped). Ids
// and error messages must agree, word splitting included, and so must every
// BPE entry's whole-token mark.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/fuzz_words.h"
#include "fuzz/fuzzed_vocabulary.h"
#include "tests/cpp/reference/bpe_reference.h"
#include "tests/cpp/reference/unigram_reference.h"
#include "tests/cpp/reference/wordpiece_reference.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"

namespace {

using Encoded = runeforge::Result<std::vector<std::uint32_t>>;

std::optional<std::uint32_t> first_found(const vocab_ir::VocabIr& ir, std::string_view a, std::string_view b) {
  for (const std::string_view name : {a, b}) {
    if (const auto found = ir.vocab.find(name); found != ir.vocab.end()) return found->second;
  }
  return std::nullopt;
}

// `encode_word(word)` gives one word's result; the first error ends the text.
template <class EncodeWord>
Encoded encode_words(std::string_view text, EncodeWord&& encode_word) {
  std::vector<std::uint32_t> ids;
  for (const std::string_view word : fuzz::split_words(text)) {
    Encoded result = encode_word(word);
    if (!result.ok()) return std::move(result).error();
    ids.insert(ids.end(), result.value().begin(), result.value().end());
  }
  return ids;
}

Encoded reference_encode(const vocab_ir::VocabIr& ir, std::string_view text) {
  const std::map<std::string, std::uint32_t> tokens(ir.vocab.begin(), ir.vocab.end());
  switch (ir.kind) {
    case vocab_ir::ModelKind::Bpe: {
      const reference::PairRanks ranks = reference::build_pair_ranks(ir.merges);
      return encode_words(text, [&](std::string_view word) { return reference::bpe_encode(word, ir.vocab, ranks); });
    }
    case vocab_ir::ModelKind::WordPiece: {
      const reference::WordPieceVocab vocab{tokens, ir.continuing_subword_prefix};
      const auto unk = first_found(ir, "[UNK]", "<unk>");
      return encode_words(text, [&](std::string_view word) { return reference::wordpiece_encode(word, vocab, unk); });
    }
    default: {
      reference::UnigramVocab vocab{tokens, {}};
      for (const auto& [token, score] : ir.scores) vocab.scores.emplace_back(token, score);
      const reference::UnigramTable table = reference::unigram_table(vocab);
      const auto unk = first_found(ir, "<unk>", "[UNK]");
      return encode_words(text, [&](std::string_view word) { return reference::unigram_encode(word, table, unk); });
    }
  }
}

// Every whole-token mark, proven from the rules or found by encoding, is
// the reference's result on its entry.
bool marks_match_reference(const walker::Tokenizer& tokenizer) {
  const vocab_ir::VocabIr& ir = tokenizer.ir;
  const reference::PairRanks ranks = reference::build_pair_ranks(ir.merges);
  for (std::size_t entry = 0; entry < ir.vocab.size(); ++entry) {
    const std::string_view token = ir.vocab.key_at(entry);
    if (token.empty()) continue;  // never a word, never marked
    const Encoded alone = reference::bpe_encode(token, ir.vocab, ranks);
    const bool whole = alone.ok() && alone.value() == std::vector{ir.vocab.value_at(entry)};
    if ((tokenizer.bpe.whole_tokens[entry] != 0) != whole) return false;
  }
  return true;
}

bool same_result(const Encoded& a, const Encoded& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().render() == b.error().render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  vocab_ir::VocabIr ir = fuzz::decode_vocabulary(in);
  const std::string text = fuzz::to_valid_utf8(in.rest());
  if (text.size() > 200) return 0;
  const Encoded expected = reference_encode(ir, text);
  const walker::Tokenizer tokenizer = walker::compile_tokenizer(std::move(ir));
  FUZZ_CHECK(same_result(walker::encode(tokenizer, text), expected));
  if (tokenizer.ir.kind == vocab_ir::ModelKind::Bpe) FUZZ_CHECK(marks_match_reference(tokenizer));
  return 0;
}
