// The small vocabulary the encode targets decode from the front of their
// input: kind, flags, tokens with ids that may repeat (few distinct ids, so
// ids collide), UNK tokens, a prefix, and merges or scores cut from the
// tokens. Everything it builds could also come from a definition file:
// tokens are valid UTF-8, scores finite or infinite (never NaN), merges split
// tokens at character boundaries.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_utf8.h"
#include "vocab-ir/vocab_ir.h"

namespace fuzz {

// A prefix of `text` (valid UTF-8) that ends on a character boundary, about
// cut/255 of its length.
inline std::string_view cut_at_character(std::string_view text, std::uint8_t cut) {
  std::size_t end = text.size() * cut / 255;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
  return text.substr(0, end);
}

// Scores from one byte: steps of 0.25 (so ties happen) and both infinities.
inline float decode_score(std::uint8_t byte) {
  if (byte == 0x7f) return INFINITY;
  if (byte == 0x80) return -INFINITY;
  return static_cast<float>(static_cast<std::int8_t>(byte)) / 4.0f;
}

inline vocab_ir::VocabIr decode_vocabulary(ByteReader& in) {
  vocab_ir::VocabIr ir;
  ir.kind = static_cast<vocab_ir::ModelKind>(in.byte() % 3);
  const std::uint8_t flags = in.byte();
  std::vector<std::string> tokens;
  for (int n = in.byte() % 32; n > 0; --n) {
    tokens.push_back(to_valid_utf8(in.bytes(6)));
    ir.vocab[tokens.back()] = in.byte() % 40;
  }
  if (flags & 1) ir.vocab["[UNK]"] = in.byte() % 40;
  if (flags & 2) ir.vocab["<unk>"] = in.byte() % 40;
  if (flags & 4) ir.continuing_subword_prefix = to_valid_utf8(in.bytes(3));
  for (int n = tokens.empty() ? 0 : in.byte() % 32; n > 0; --n) {
    const std::string& token = tokens[in.byte() % tokens.size()];
    const std::string_view left = cut_at_character(token, in.byte());
    if (ir.kind == vocab_ir::ModelKind::Bpe) {
      ir.merges.push_back(left, token.substr(left.size()));
    } else if (ir.kind == vocab_ir::ModelKind::Unigram) {
      ir.scores.emplace_back(token, decode_score(in.byte()));
    }
  }
  return ir;
}

}  // namespace fuzz
