// The merge loop (a scan for short words, a heap for long ones) against the
// literal leftmost-least-rank loop, on random rule sets over a small
// alphabet, where equal ranks at several places, overlapping pairs and
// products that merge again are the rule rather than the exception.
#include <gtest/gtest.h>

#include <map>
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

// The table against a plain map: every rule is found with its latest step,
// in the grid and in the hash table behind its filter, and pairs without a
// rule are not, whether the table was sized for its rules or for far fewer
// (a filter that more rules than it was sized for have filled up).
TEST(BpeMergeDifferential, TableFindsExactlyItsRules) {
  std::mt19937 rng(1219);
  for (const std::size_t expected : {std::size_t{0}, std::size_t{64}, std::size_t{60000}}) {
    models::MergeTable table(expected);
    std::map<std::pair<std::uint32_t, std::uint32_t>, models::MergeStep> rules;
    std::uniform_int_distribution<std::uint32_t> small(0, models::MergeTable::kGrid + 8);
    std::uniform_int_distribution<std::uint32_t> large(0, 200000);
    for (std::uint32_t rank = 0; rank < 60000; ++rank) {
      const bool in_grid = rank % 3 == 0;
      const std::uint32_t left = in_grid ? small(rng) : large(rng);
      const std::uint32_t right = in_grid ? small(rng) : large(rng);
      const models::MergeStep step{rank, rank + 7};
      table.insert_or_assign(left, right, step);
      rules[{left, right}] = step;
    }
    for (const auto& [pair, step] : rules) {
      const models::MergeStep* found = table.find(pair.first, pair.second);
      ASSERT_NE(found, nullptr) << pair.first << " " << pair.second << ", sized for " << expected;
      EXPECT_EQ(found->rank, step.rank);
      EXPECT_EQ(found->product, step.product);
    }
    for (int probe = 0; probe < 100000; ++probe) {
      const std::uint32_t left = probe % 2 == 0 ? small(rng) : large(rng);
      const std::uint32_t right = probe % 2 == 0 ? small(rng) : large(rng);
      if (rules.contains({left, right})) continue;
      ASSERT_EQ(table.find(left, right), nullptr) << left << " " << right << ", sized for " << expected;
    }
  }
}

}  // namespace
