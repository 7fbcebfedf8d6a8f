// The merge loop (a scan for short words, a heap for long ones) against the
// literal leftmost-least-rank loop, on random rule sets over a small
// alphabet, where equal ranks at several places, overlapping pairs and
// products that merge again are the rule rather than the exception.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pipeline/models/bpe_merge.h"
#include "reference/pipeline_bpe_reference.h"

namespace {

struct RuleSet {
  models::MergeTable table;
  reference::PairRules rules;
};

// Rules over symbols first..first+alphabet-1 and the products they make
// (numbered on from there), each rule pairing two symbols made so far; a
// pair drawn twice keeps its later rank, as in a file. A `first` near the
// table's grid bound puts rules on both sides of it.
RuleSet random_rules(std::mt19937& rng, std::uint32_t first, std::uint32_t alphabet, std::uint32_t count) {
  RuleSet set;
  std::uint32_t symbols = first + alphabet;
  for (std::uint32_t rank = 0; rank < count; ++rank) {
    std::uniform_int_distribution<std::uint32_t> pick(first, symbols - 1);
    const std::uint32_t left = pick(rng);
    const std::uint32_t right = pick(rng);
    const std::uint32_t product = symbols++;
    set.table.insert_or_assign(left, right, models::MergeStep{rank, product});
    set.rules[{left, right}] = reference::PairRule{rank, product};
  }
  return set;
}

TEST(BpeMergeDifferential, RandomRulesAndWords) {
  std::mt19937 rng(20261219);
  models::MergeScratch scratch;
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t alphabet = 2 + round % 5;
    const std::uint32_t first = round % 2 == 0 ? 0 : models::MergeTable::kGrid - 20;
    const RuleSet set = random_rules(rng, first, alphabet, 5 + round % 40);
    std::uniform_int_distribution<std::uint32_t> atom(first, first + alphabet - 1);
    for (const std::size_t length : {1, 2, 3, 7, 47, 48, 49, 50, 120, 600}) {
      std::vector<std::uint32_t> word(length);
      for (std::uint32_t& symbol : word) symbol = atom(rng);
      const std::vector<std::uint32_t> expected = reference::merge_leftmost_least(set.rules, word);
      models::merge_symbols(set.table, word, scratch);
      ASSERT_EQ(word, expected) << "round " << round << ", length " << length;
    }
  }
}

}  // namespace
