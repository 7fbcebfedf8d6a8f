// Exists only for testing: Unigram written as plainly as possible, to check
// the fast encoder against. Every substring of the word is looked up in an
// ordinary ordered map (so it shares nothing with the trie); the tokens
// starting at an offset are collected first and relaxed afterwards.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/error_chain.h"
#include "vocab-ir/vocab_ir.h"

namespace reference {

// A Unigram vocabulary as plain data; `scores` in file order, repeats and
// strings outside `tokens` allowed.
struct UnigramVocab {
  std::map<std::string, std::uint32_t> tokens;
  std::vector<std::pair<std::string, float>> scores;
};

inline vocab_ir::VocabIr to_vocab_ir(const UnigramVocab& vocab) {
  vocab_ir::VocabIr ir;
  ir.kind = vocab_ir::ModelKind::Unigram;
  ir.vocab.insert(vocab.tokens.begin(), vocab.tokens.end());
  for (const auto& [token, score] : vocab.scores) ir.scores.emplace_back(token, score);
  return ir;
}

struct TableEntry {
  std::uint32_t id;
  std::optional<float> score;  // that of the token's last entry in `scores`
};
using UnigramTable = std::map<std::string, TableEntry>;

inline UnigramTable unigram_table(const UnigramVocab& vocab) {
  UnigramTable table;
  for (const auto& [token, id] : vocab.tokens) table[token] = TableEntry{id, std::nullopt};
  for (const auto& [text, score] : vocab.scores) {
    const auto found = table.find(text);
    if (found != table.end()) found->second.score = score;
  }
  return table;
}

inline runeforge::Result<std::vector<std::uint32_t>> unigram_encode(std::string_view word, const UnigramTable& table,
                                                                    std::optional<std::uint32_t> unk_id) {
  struct Candidate {
    std::size_t length;
    std::uint32_t id;
    std::optional<float> score;
  };
  const float minus_infinity = -std::numeric_limits<float>::infinity();
  const std::size_t n = word.size();
  std::vector<float> best(n + 1, minus_infinity);
  std::vector<std::pair<std::size_t, std::uint32_t>> back(n + 1, {0, 0});
  best[0] = 0.0f;
  for (std::size_t l = 0; l < n; ++l) {
    if (best[l] == minus_infinity) continue;
    std::vector<Candidate> candidates;
    for (std::size_t k = 1; k <= n - l; ++k) {
      const auto found = table.find(std::string(word.substr(l, k)));
      if (found != table.end()) candidates.push_back({k, found->second.id, found->second.score});
    }
    for (const Candidate& candidate : candidates) {
      const float s = candidate.score ? *candidate.score : -10.0f;
      const float t = s + best[l];
      if (t > best[l + candidate.length]) {
        best[l + candidate.length] = t;
        back[l + candidate.length] = {l, candidate.id};
      }
    }
    if (candidates.empty() && unk_id) {
      const float t = best[l] + -10.0f;
      if (t > best[l + 1]) {
        best[l + 1] = t;
        back[l + 1] = {l, *unk_id};
      }
    }
  }
  if (best[n] == minus_infinity) {
    if (unk_id) return std::vector<std::uint32_t>{*unk_id};
    return runeforge::ErrorChain::from_message("unigram tokenization failed for `" + std::string(word) + "`");
  }
  std::vector<std::uint32_t> ids;
  for (std::size_t e = n; e != 0; e = back[e].first) ids.push_back(back[e].second);
  return std::vector<std::uint32_t>(ids.rbegin(), ids.rend());
}

}  // namespace reference
