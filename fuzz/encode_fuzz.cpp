// A small tokenizer decoded from the front of the input (kind, tokens with
// ids that may repeat, merges cut from those tokens, scores, prefix, UNK
// tokens), built directly as a VocabIr, then the rest of the input, made
// valid UTF-8, split in two at a fuzzed character boundary and encoded with
// a space between the parts. Encoding must be deterministic, may only return
// ids of the vocabulary, and must treat the two parts independently.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "trie-builder/trie_builder.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/bpe_model.h"
#include "walker/tokenizer.h"

namespace {

using Encoded = runeforge::Result<std::vector<std::uint32_t>>;

// A prefix of `text` (valid UTF-8) that ends on a character boundary, about
// cut/255 of its length.
std::string_view cut_at_character(std::string_view text, std::uint8_t cut) {
  std::size_t end = text.size() * cut / 255;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
  return text.substr(0, end);
}

// Scores from one byte: steps of 0.25 (so ties happen) and both infinities.
float decode_score(std::uint8_t byte) {
  if (byte == 0x7f) return INFINITY;
  if (byte == 0x80) return -INFINITY;
  return static_cast<float>(static_cast<std::int8_t>(byte)) / 4.0f;
}

vocab_ir::VocabIr decode_vocabulary(fuzz::ByteReader& in) {
  vocab_ir::VocabIr ir;
  ir.kind = static_cast<vocab_ir::ModelKind>(in.byte() % 3);
  const std::uint8_t flags = in.byte();
  std::vector<std::string> tokens;
  for (int n = in.byte() % 32; n > 0; --n) {
    tokens.push_back(fuzz::to_valid_utf8(in.bytes(6)));
    ir.vocab[tokens.back()] = in.byte() % 40;
  }
  if (flags & 1) ir.vocab["[UNK]"] = in.byte() % 40;
  if (flags & 2) ir.vocab["<unk>"] = in.byte() % 40;
  if (flags & 4) ir.continuing_subword_prefix = fuzz::to_valid_utf8(in.bytes(3));
  for (int n = tokens.empty() ? 0 : in.byte() % 32; n > 0; --n) {
    const std::string& token = tokens[in.byte() % tokens.size()];
    const std::string_view left = cut_at_character(token, in.byte());
    if (ir.kind == vocab_ir::ModelKind::Bpe) {
      ir.merges.push_back({std::string(left), token.substr(left.size()), std::uint32_t(ir.merges.size())});
    } else if (ir.kind == vocab_ir::ModelKind::Unigram) {
      ir.scores.emplace_back(token, decode_score(in.byte()));
    }
  }
  return ir;
}

bool is_vocabulary_id(const vocab_ir::VocabIr& ir, std::uint32_t id) {
  for (const auto& entry : ir.vocab) {
    if (entry.second == id) return true;
  }
  return false;
}

bool same_result(const Encoded& a, const Encoded& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error().render() == b.error().render();
}

// Words are encoded independently: text joined at a space encodes as the
// concatenation of its two parts, or fails with the first part's error.
void check_concatenation(const walker::Tokenizer& tokenizer, std::string_view left, std::string_view right,
                         const Encoded& joined) {
  const Encoded first = walker::encode(tokenizer, left);
  const Encoded second = walker::encode(tokenizer, right);
  if (!first.ok() || !second.ok()) {
    FUZZ_CHECK(same_result(joined, first.ok() ? second : first));
    return;
  }
  std::vector<std::uint32_t> ids = first.value();
  ids.insert(ids.end(), second.value().begin(), second.value().end());
  FUZZ_CHECK(joined.ok() && joined.value() == ids);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  vocab_ir::VocabIr ir = decode_vocabulary(in);
  const std::uint8_t cut = in.byte();
  const std::string text = fuzz::to_valid_utf8(in.rest());
  trie_builder::DoubleArrayTrie trie = trie_builder::build(ir);
  walker::BpeModel bpe = walker::build_bpe_model(ir);
  const walker::Tokenizer tokenizer(std::move(ir), std::move(trie), std::move(bpe));
  const std::string_view left = cut_at_character(text, cut);
  const std::string joined = std::string(left) + " " + text.substr(left.size());
  const Encoded result = walker::encode(tokenizer, joined);
  FUZZ_CHECK(same_result(result, walker::encode(tokenizer, joined)));
  if (result.ok()) {
    for (const std::uint32_t id : result.value()) FUZZ_CHECK(is_vocabulary_id(tokenizer.ir, id));
  }
  check_concatenation(tokenizer, left, std::string_view(text).substr(left.size()), result);
  return 0;
}
