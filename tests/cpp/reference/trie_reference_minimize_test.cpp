// The literal state minimisation: which nodes merge, and how the classes are
// numbered.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "reference/trie_reference_minimize.h"
#include "reference/trie_reference_nodes.h"
#include "support/trie_test_support.h"

namespace {

using trie_reference::find_child;
using trie_reference::NodeArray;
using trie_reference::TrieNode;
using trie_test::make_ir;
using vocab_ir::ModelKind;

// Nodes built by insert_token in the given order, with links: the order
// fixes the node numbers that the expectations below name.
NodeArray nodes_in_order(const std::vector<std::pair<std::string, std::uint32_t>>& tokens) {
  NodeArray nodes(1);
  for (const auto& [token, id] : tokens) trie_reference::insert_token(nodes, token, id);
  trie_reference::compute_links(nodes);
  return nodes;
}

bool same_node(const TrieNode& a, const TrieNode& b) {
  return a.token_id == b.token_id && a.merge_rank == b.merge_rank &&
         a.score.has_value() == b.score.has_value() &&
         (!a.score || std::bit_cast<std::uint32_t>(*a.score) == std::bit_cast<std::uint32_t>(*b.score)) &&
         a.children == b.children && a.fail == b.fail && a.output == b.output;
}

// Dense and sparse ids alike (the check for a repeated id takes different
// paths for them).
TEST(TrieMinimize, TwoLeavesWithOneIdBecomeOneNode) {
  for (const std::uint32_t id : {7u, 4000000000u}) {
    NodeArray nodes = nodes_in_order({{"a", id}, {"b", id}, {"c", id / 2}});
    trie_reference::minimize_trie_states(nodes);
    ASSERT_EQ(nodes.size(), 3u) << id;
    EXPECT_EQ(find_child(nodes[0], 'a'), 1u);
    EXPECT_EQ(find_child(nodes[0], 'b'), 1u);
    EXPECT_EQ(find_child(nodes[0], 'c'), 2u);
    EXPECT_EQ(nodes[1].token_id, id);
  }
}

TEST(TrieMinimize, SparseDistinctIdsMergeNothing) {
  NodeArray nodes = nodes_in_order({{"a", 0}, {"b", 4000000000u}, {"c", 123456789u}});
  trie_reference::minimize_trie_states(nodes);
  EXPECT_EQ(nodes.size(), 4u);
}

TEST(TrieMinimize, DistinctIdsLeaveTheArrayAsItWas) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const auto ir = trie_test::random_ir({60, "abc", 6, 0, static_cast<ModelKind>(round % 3)}, rng);
    NodeArray nodes = trie_reference::build_nodes(ir);
    if (nodes.size() < 2) continue;
    const NodeArray before = nodes;
    trie_reference::minimize_trie_states(nodes);
    ASSERT_EQ(nodes.size(), before.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(same_node(nodes[i], before[i])) << "node " << i;
  }
}

// Node numbers: a = 1, b = 2, c = 3. The class {a, c} is canonically 3 (its
// highest member) and numbered 1 (after its lowest), and takes node 3's
// fields.
TEST(TrieMinimize, ClassesAreNumberedByTheirLowestMember) {
  NodeArray nodes = nodes_in_order({{"a", 7}, {"b", 1}, {"c", 7}});
  trie_reference::minimize_trie_states(nodes);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(find_child(nodes[0], 'a'), 1u);
  EXPECT_EQ(find_child(nodes[0], 'b'), 2u);
  EXPECT_EQ(find_child(nodes[0], 'c'), 1u);
  EXPECT_EQ(nodes[1].token_id, 7u);
  EXPECT_EQ(nodes[2].token_id, 1u);
}

// ab and cb share id 3: their leaves merge, and then so do a and c, whose
// edges now lead to the same class.
TEST(TrieMinimize, MergesPropagateToParents) {
  NodeArray nodes = nodes_in_order({{"ab", 3}, {"cb", 3}});
  trie_reference::minimize_trie_states(nodes);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(find_child(nodes[0], 'a'), 1u);
  EXPECT_EQ(find_child(nodes[0], 'c'), 1u);
  EXPECT_EQ(find_child(nodes[1], 'b'), 2u);
  EXPECT_FALSE(nodes[1].token_id);
  EXPECT_EQ(nodes[2].token_id, 3u);
  EXPECT_EQ(nodes[2].fail, 0u);
}

struct ScoreCase {
  std::uint32_t first_bits;
  std::uint32_t second_bits;
  bool merge;
};

TEST(TrieMinimize, ScoresCompareByBitPattern) {
  const std::vector<ScoreCase> cases = {
      {0x00000000u, 0x80000000u, false},  // 0.0 and -0.0
      {0x3f800000u, 0x3f800000u, true},   // 1.0 twice
      {0x7fc00000u, 0x7fc00000u, true},   // one NaN pattern twice
      {0x7fc00000u, 0x7fc00001u, false},  // two NaN patterns
      {0x7fc00000u, 0xffc00000u, false},  // NaN and negative NaN
  };
  for (const ScoreCase& c : cases) {
    auto ir = make_ir({{"a", 4}, {"b", 4}}, ModelKind::Unigram);
    ir.scores = {{"a", std::bit_cast<float>(c.first_bits)}, {"b", std::bit_cast<float>(c.second_bits)}};
    NodeArray nodes = trie_reference::build_nodes(ir);
    trie_reference::minimize_trie_states(nodes);
    EXPECT_EQ(nodes.size(), c.merge ? 2u : 3u) << std::hex << c.first_bits << " vs " << c.second_bits;
  }
}

TEST(TrieMinimize, AMergeRankOnOneLeafOnlyKeepsThemApart) {
  auto ir = make_ir({{"a", 4}, {"b", 4}}, ModelKind::Bpe);
  ir.merges.push_back("a", "");
  NodeArray nodes = trie_reference::build_nodes(ir);
  trie_reference::minimize_trie_states(nodes);
  EXPECT_EQ(nodes.size(), 3u);
}

// A link target with a lower index than its node is still unclassified when
// the node is met, and reads as class 0. Inserting b first gives b = 1,
// a = 2, ab = 3: the fail link of ab (to b) reads 0 like b's own, and the two
// leaves merge. Inserted the other way round (a = 1, ab = 2, b = 3) the
// target is classified first, ab's fail reads 3, and they stay apart.
TEST(TrieMinimize, UnclassifiedLinkTargetsReadAsTheRoot) {
  NodeArray b_first = nodes_in_order({{"b", 9}, {"ab", 9}});
  trie_reference::minimize_trie_states(b_first);
  EXPECT_EQ(b_first.size(), 3u);
  NodeArray ab_first = nodes_in_order({{"ab", 9}, {"b", 9}});
  trie_reference::minimize_trie_states(ab_first);
  EXPECT_EQ(ab_first.size(), 4u);
}

// A class is numbered after its lowest member, so a merged child may come
// before a parent of one of its other members: only the range is certain.
TEST(TrieMinimize, ResultIndicesStayInRange) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    const auto ir = trie_test::random_ir({80, "ab", 7, 6, static_cast<ModelKind>(round % 3)}, rng);
    NodeArray nodes = trie_reference::build_nodes(ir);
    if (nodes.size() < 2) continue;
    const std::size_t before = nodes.size();
    trie_reference::minimize_trie_states(nodes);
    ASSERT_GE(nodes.size(), 2u);
    ASSERT_LE(nodes.size(), before);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      for (const auto& [byte, child] : nodes[i].children) EXPECT_LT(child, nodes.size());
      EXPECT_LT(nodes[i].fail, nodes.size());
      EXPECT_LT(nodes[i].output, nodes.size());
    }
  }
}

}  // namespace
