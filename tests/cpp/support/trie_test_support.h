// Helpers shared by the trie tests: vocabularies written in place, random
// vocabularies, walks, and a table of the invariants every finished trie
// must hold.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trie-builder/double_array_trie.h"
#include "vocab-ir/vocab_ir.h"

namespace trie_test {

using vocab_ir::ModelKind;
using vocab_ir::VocabIr;

// Supplies vocabularies for trie tests and checks the finished double-array trie against them.
// make_ir takes tokens written in place, a repeated token keeping its last id, while random_ir
// draws tokens, merges and scores from a seeded generator. A test builds a trie from such a
// vocabulary and hands both to layout_faults, which runs the table of invariants and returns what
// broke. The checks read the arrays slot by slot, or compare trie and vocabulary in both
// directions: walk follows a token down from the root, and spelling climbs from a slot back up to
// it.
inline VocabIr make_ir(std::vector<std::pair<std::string, std::uint32_t>> tokens,
                       ModelKind kind = ModelKind::WordPiece) {
  VocabIr ir;
  ir.kind = kind;
  for (auto& [token, id] : tokens) ir.vocab.insert_or_assign(std::move(token), id);
  return ir;
}

// The state reached from the root along all of `bytes`, or nothing.
inline std::optional<std::uint32_t> walk(const trie_builder::DoubleArrayTrie& trie, std::string_view bytes) {
  std::uint32_t state = 0;
  for (const char ch : bytes) {
    const auto next = trie_builder::transition(trie, state, static_cast<std::uint8_t>(ch));
    if (!next) return std::nullopt;
    state = *next;
  }
  return state;
}

// The bytes that lead from the root to `slot`, read back through `check`.
// Stops after as many steps as there are slots, should `check` hold a cycle.
inline std::string spelling(const trie_builder::DoubleArrayTrie& trie, std::uint32_t slot) {
  std::string reversed;
  for (std::size_t steps = 0; slot != 0 && steps < trie.check.size(); ++steps) {
    const std::uint32_t parent = trie.check.data()[slot];
    // An edge puts its child at base plus byte, so the subtraction recovers the byte: slot 98
    // under a parent with base 1 gives 97, the letter a.
    reversed.push_back(static_cast<char>(slot - trie.base.data()[parent]));
    slot = parent;
  }
  return {reversed.rbegin(), reversed.rend()};
}

// The field tokens counts draws, not distinct tokens: a string drawn twice keeps only its last id,
// so the vocabulary may come out smaller.
struct RandomVocabParams {
  std::size_t tokens;
  std::string alphabet;
  std::size_t max_length;
  std::uint32_t id_pool;  // 0: distinct ids; otherwise ids drawn from [0, id_pool)
  ModelKind kind;
};

// Lengths run from 0 to max_length inclusive, so the empty token can turn up too; alphabet must
// not be empty, as its size less one would wrap.
inline std::string random_string(std::mt19937& rng, const std::string& alphabet, std::size_t max_length) {
  std::string s(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), '\0');
  for (char& ch : s) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return s;
}

// Scores include both zeros, infinities and two NaN patterns, so that marks
// compared by bit pattern are exercised.
inline float random_score(std::mt19937& rng) {
  static constexpr std::uint32_t kPatterns[] = {0x00000000u, 0x80000000u, 0x7fc00000u, 0x7fc00001u,
                                               0x7f800000u, 0xff800000u, 0x3f800000u, 0xbf800000u};
  return std::bit_cast<float>(kPatterns[std::uniform_int_distribution<std::size_t>(0, 7)(rng)]);
}

// Merge rules and score entries go beyond the vocabulary: some join to
// proper prefixes of tokens, some to no path at all.
inline VocabIr random_ir(const RandomVocabParams& params, std::mt19937& rng) {
  VocabIr ir;
  ir.kind = params.kind;
  std::uint32_t next_id = 0;
  for (std::size_t i = 0; i < params.tokens; ++i) {
    const std::uint32_t id =
        params.id_pool ? std::uniform_int_distribution<std::uint32_t>(0, params.id_pool - 1)(rng) : next_id++;
    ir.vocab.insert_or_assign(random_string(rng, params.alphabet, params.max_length), id);
  }
  for (std::size_t i = 0; i < params.tokens / 2; ++i) {
    // Drawn in a statement of its own because the order in which arguments are evaluated is
    // unspecified; two draws in one call could swap left and right between compilers. Halving the
    // length keeps the join within max_length: 7 gives at most 3 + 3.
    const std::string left = random_string(rng, params.alphabet, params.max_length / 2);
    ir.merges.push_back(left, random_string(rng, params.alphabet, params.max_length / 2));
  }
  for (std::size_t i = 0; i < params.tokens / 2; ++i) {
    ir.scores.emplace_back(random_string(rng, params.alphabet, params.max_length), random_score(rng));
  }
  return ir;
}

// The score the trie must give the state of `token`: that of its last entry
// in `scores`, for Unigram only.
inline std::optional<std::uint32_t> expected_score_bits(const VocabIr& ir, std::string_view token) {
  if (ir.kind != ModelKind::Unigram) return std::nullopt;
  // Bits rather than a float, since a NaN differs from itself and the two zeros compare equal.
  std::optional<std::uint32_t> bits;
  for (const auto& [text, score] : ir.scores) {
    if (text == token) bits = std::bit_cast<std::uint32_t>(score);
  }
  return bits;
}

struct Invariant {
  const char* name;
  // Empty when it holds, else what broke.
  std::function<std::string(const trie_builder::DoubleArrayTrie&, const VocabIr&)> fault;
};

namespace detail {

using Trie = trie_builder::DoubleArrayTrie;

inline bool in_use(const Trie& trie, std::size_t slot) { return trie.check.data()[slot] != trie_builder::kFreeSlot; }

inline std::string same_lengths(const Trie& trie, const VocabIr&) {
  const std::size_t n = trie.check.size();
  if (n == 0 || trie.base.size() != n || trie.token_ids.size() != n || trie.scores.size() != n) {
    return "lengths " + std::to_string(trie.base.size()) + "/" + std::to_string(n) + "/" +
           std::to_string(trie.token_ids.size()) + "/" + std::to_string(trie.scores.size());
  }
  return "";
}

// A used last slot means the arrays end right after the highest state, with no free tail.
inline std::string root_and_end(const Trie& trie, const VocabIr&) {
  if (trie.check.data()[0] != 0) return "check of the root is not 0";
  if (!in_use(trie, trie.check.size() - 1)) return "the last slot is free";
  return "";
}

inline std::string free_slots_clean(const Trie& trie, const VocabIr&) {
  for (std::size_t s = 0; s < trie.check.size(); ++s) {
    if (!in_use(trie, s)) {
      if (trie.base.data()[s] != 0 || trie.token_ids[s] || trie.scores[s]) return "free slot " + std::to_string(s);
    }
  }
  return "";
}

// Starts at slot 1 because the root's check names the root itself.
inline std::string edges_lead_back(const Trie& trie, const VocabIr&) {
  for (std::size_t t = 1; t < trie.check.size(); ++t) {
    if (!in_use(trie, t)) continue;
    const std::uint32_t p = trie.check.data()[t];
    // The bound on p comes first, as the two tests after it read the arrays at p.
    if (p >= trie.check.size() || !in_use(trie, p) || trie.base.data()[p] < 1) return "parent of " + std::to_string(t);
    // Widened to 64 bits so that a base above t gives a negative value instead of wrapping; slot
    // 100 under base 2 gives byte 98.
    const std::int64_t c = static_cast<std::int64_t>(t) - trie.base.data()[p];
    if (c < 0 || c > 255 || trie_builder::transition(trie, p, static_cast<std::uint8_t>(c)) != t) {
      return "edge into " + std::to_string(t);
    }
  }
  return "";
}

// The first pass marks slots named as a parent, the second compares that with a non-zero base.
// Slot 0 is left out of the first, since its check of 0 would give a lone root an edge to itself.
inline std::string base_marks_edges(const Trie& trie, const VocabIr&) {
  std::vector<bool> has_edge(trie.check.size(), false);
  for (std::size_t t = 1; t < trie.check.size(); ++t) {
    if (in_use(trie, t)) has_edge[trie.check.data()[t]] = true;
  }
  for (std::size_t s = 0; s < trie.check.size(); ++s) {
    if (in_use(trie, s) && has_edge[s] != (trie.base.data()[s] != 0)) return "base of " + std::to_string(s);
  }
  return "";
}

// The root is exempt: with an empty vocabulary it has neither edges nor a token.
inline std::string leaves_end_tokens(const Trie& trie, const VocabIr&) {
  for (std::size_t s = 1; s < trie.check.size(); ++s) {
    if (in_use(trie, s) && trie.base.data()[s] == 0 && !trie.token_ids[s]) return "leaf " + std::to_string(s);
  }
  return "";
}

// The critical case is a root without edges: base 0 plus byte 0 lands on slot 0, whose check is 0
// as well, so comparing check alone would accept the step.
inline std::string no_walk_reaches_root(const Trie& trie, const VocabIr&) {
  for (std::uint32_t s = 0; s < trie.check.size(); ++s) {
    if (!in_use(trie, s)) continue;
    for (unsigned c = 0; c < 256; ++c) {
      if (trie_builder::transition(trie, s, static_cast<std::uint8_t>(c)) == 0u) return "root from " + std::to_string(s);
    }
  }
  return "";
}

// Goes from vocabulary to trie; token_slots_spell_tokens goes the other way, and both are needed
// to rule out missing as well as surplus tokens.
inline std::string tokens_found(const Trie& trie, const VocabIr& ir) {
  for (const auto& [token, id] : ir.vocab) {
    const auto state = walk(trie, token);
    const auto found = state ? trie_builder::token_with_score(trie, *state) : std::nullopt;
    if (!found || found->token_id != id) return "token of " + std::to_string(token.size()) + " bytes, id " + std::to_string(id);
    const auto bits = found->score ? std::optional(std::bit_cast<std::uint32_t>(*found->score)) : std::nullopt;
    if (bits != expected_score_bits(ir, token)) return "score of a token with id " + std::to_string(id);
  }
  return "";
}

inline std::string token_slots_spell_tokens(const Trie& trie, const VocabIr& ir) {
  std::size_t count = 0;
  for (std::uint32_t s = 0; s < trie.check.size(); ++s) {
    if (!in_use(trie, s) || !trie.token_ids[s]) continue;
    ++count;
    const auto it = ir.vocab.find(spelling(trie, s));
    if (it == ir.vocab.end() || it->second != *trie.token_ids[s]) return "token slot " + std::to_string(s);
  }
  // Equal counts complete the match: every token slot has already spelled a known token with its
  // id, so a missing or doubled one shows in the number.
  return count == ir.vocab.size() ? "" : "token slots " + std::to_string(count);
}

// Looks at every slot, so a score on a prefix state is caught too.
inline std::string scores_only_for_unigram(const Trie& trie, const VocabIr& ir) {
  if (ir.kind == ModelKind::Unigram) return "";
  for (const auto& score : trie.scores) {
    if (score) return "a score outside Unigram";
  }
  return "";
}

// Only an absent prefix becomes ##; one set to the empty string stays empty.
inline std::string prefix_rule(const Trie& trie, const VocabIr& ir) {
  return trie.prefix == ir.continuing_subword_prefix.value_or("##") ? "" : "prefix " + trie.prefix;
}

}  // namespace detail

inline const std::vector<Invariant>& invariants() {
  static const std::vector<Invariant> table = {
      {"the four arrays share one length of at least 1", detail::same_lengths},
      {"slot 0 is the root and the last slot is in use", detail::root_and_end},
      {"free slots hold base 0, no token and no score", detail::free_slots_clean},
      {"every slot in use is reached from its parent", detail::edges_lead_back},
      {"base is non-zero exactly for states with edges", detail::base_marks_edges},
      {"every leaf ends a token", detail::leaves_end_tokens},
      {"no transition leads to the root", detail::no_walk_reaches_root},
      {"every token is found with its id and score", detail::tokens_found},
      {"every token slot spells a token with that id", detail::token_slots_spell_tokens},
      {"scores appear for Unigram only", detail::scores_only_for_unigram},
      {"the prefix is the IR's, else ##", detail::prefix_rule},
  };
  return table;
}

// One line per broken invariant; empty when the trie is sound.
inline std::vector<std::string> layout_faults(const trie_builder::DoubleArrayTrie& trie, const VocabIr& ir) {
  std::vector<std::string> faults;
  // Stops here because the checks below index base, token_ids and scores by slots of check, and
  // unequal lengths could send them past an end.
  if (!detail::same_lengths(trie, ir).empty()) return {detail::same_lengths(trie, ir)};
  for (const Invariant& invariant : invariants()) {
    const std::string fault = invariant.fault(trie, ir);
    if (!fault.empty()) faults.push_back(std::string(invariant.name) + ": " + fault);
  }
  return faults;
}

}  // namespace trie_test
