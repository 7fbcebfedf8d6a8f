// Exists only for testing: WordPiece written as plainly as possible, to check
// the fast encoder against. Every candidate end is tried from the longest
// down, each with a fresh lookup of the prefix followed by the candidate in
// an ordinary ordered map, so it shares nothing with the trie.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "vocab-ir/vocab_ir.h"

namespace reference {

// A WordPiece vocabulary as plain data.
struct WordPieceVocab {
  std::map<std::string, std::uint32_t> tokens;
  std::optional<std::string> prefix;  // absent means "##"
};

inline vocab_ir::VocabIr to_vocab_ir(const WordPieceVocab& vocab) {
  vocab_ir::VocabIr ir;
  ir.kind = vocab_ir::ModelKind::WordPiece;
  ir.vocab.insert(vocab.tokens.begin(), vocab.tokens.end());
  ir.continuing_subword_prefix = vocab.prefix;
  return ir;
}

inline runeforge::Result<std::vector<std::uint32_t>> wordpiece_encode(std::string_view word,
                                                                      const WordPieceVocab& vocab,
                                                                      std::optional<std::uint32_t> unk_id) {
  const std::string prefix = vocab.prefix.value_or("##");
  std::vector<std::uint32_t> pieces;
  std::size_t start = 0;
  while (start < word.size()) {
    bool matched = false;
    for (std::size_t end = word.size(); end > start && !matched; --end) {
      const std::string candidate = (start > 0 ? prefix : "") + std::string(word.substr(start, end - start));
      const auto found = vocab.tokens.find(candidate);
      if (found == vocab.tokens.end()) continue;
      pieces.push_back(found->second);
      start = end;
      matched = true;
    }
    if (matched) continue;
    if (unk_id) return std::vector<std::uint32_t>{*unk_id};
    return runeforge::ErrorChain::from_message(
        "word `" + std::string(word) + "` contains out-of-vocabulary subwords and no UNK token is specified");
  }
  return pieces;
}

}  // namespace reference
