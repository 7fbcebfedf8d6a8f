// Shared by the BPE tests: IR records built in place (no definition file)
// and encode outcomes that compare ids and messages in one value.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocab-ir/vocab_ir.h"
#include "walker/bpe_encoder.h"

namespace walker::testing {

// Ranks follow list order, as the IR builder gives them.
inline vocab_ir::VocabIr make_bpe_ir(const std::vector<std::pair<std::string, std::uint32_t>>& vocab,
                                     const std::vector<std::pair<std::string, std::string>>& merges) {
  vocab_ir::VocabIr ir;
  ir.kind = vocab_ir::ModelKind::Bpe;
  for (const auto& [token, id] : vocab) ir.vocab[token] = id;
  for (const auto& [left, right] : merges) {
    ir.merges.push_back(left, right);
  }
  return ir;
}

// The ids of a word, or the message of its error (ids then empty).
struct Outcome {
  std::vector<std::uint32_t> ids;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  if (!outcome.error.empty()) return os << "error " << outcome.error;
  os << "ids";
  for (const std::uint32_t id : outcome.ids) os << ' ' << id;
  return os;
}

inline Outcome outcome_of(const runeforge::Result<std::vector<std::uint32_t>>& result) {
  if (!result.ok()) return {{}, std::string(result.error().render())};
  return {result.value(), {}};
}

inline Outcome compiled_outcome(std::string_view word, const BpeModel& model, BpeScratch& scratch) {
  std::vector<std::uint32_t> ids;
  const runeforge::Status status = bpe_encode(word, model, scratch, ids);
  if (!status.ok()) return {{}, std::string(status.error().render())};
  return {ids, {}};
}

// The same through the driver's entry, with its shortcut for whole tokens.
inline Outcome word_outcome(std::string_view word, const vocab_ir::StringMap<std::uint32_t>& vocab,
                            const BpeModel& model, BpeScratch& scratch) {
  std::vector<std::uint32_t> ids;
  const runeforge::Status status = bpe_encode_word(word, vocab, model, scratch, ids);
  if (!status.ok()) return {{}, std::string(status.error().render())};
  return {ids, {}};
}

}  // namespace walker::testing
