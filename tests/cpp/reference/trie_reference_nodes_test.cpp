// The literal node construction: paths, marks and Aho-Corasick links.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "reference/trie_reference_nodes.h"
#include "support/trie_test_support.h"

namespace {

using trie_reference::build_nodes;
using trie_reference::find_node;
using trie_reference::NodeArray;
using trie_test::make_ir;
using vocab_ir::ModelKind;

// Builds node arrays from tiny vocabularies and checks, node by node, the token ids, merge ranks,
// scores and the fail and output links that build_nodes leaves in them. The tests name nodes by
// the bytes on their path and turn these into indices through find_node, so few expectations
// depend on how nodes are numbered. A path that does not exist records a non-fatal failure and
// yields index 0, so the test goes on with the root in place of the node it wanted.
std::uint32_t node_of(const NodeArray& nodes, std::string_view bytes) {
  const auto node = find_node(nodes, bytes);
  EXPECT_TRUE(node.has_value()) << "no path for '" << bytes << "'";
  return node.value_or(0);
}

// The root is its own fail target, and its output 0 means none; the link tests below rely on index
// 0 in both roles.
TEST(TrieNodes, EmptyVocabularyIsTheRootAlone) {
  const NodeArray nodes = build_nodes(make_ir({}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(nodes[0].children.empty());
  EXPECT_FALSE(nodes[0].token_id);
  EXPECT_EQ(nodes[0].fail, 0u);
  EXPECT_EQ(nodes[0].output, 0u);
}

TEST(TrieNodes, EmptyTokenMarksTheRoot) {
  const NodeArray nodes = build_nodes(make_ir({{"", 42}}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].token_id, 42u);
}

// The four nodes are the root, a, ab and abc: the shorter token adds a mark but no node. The last
// two expectations require a parent to have a lower index than its child along this path.
TEST(TrieNodes, SharedPrefixIsOneChain) {
  const NodeArray nodes = build_nodes(make_ir({{"abc", 1}, {"ab", 0}}));
  ASSERT_EQ(nodes.size(), 4u);
  const std::uint32_t a = node_of(nodes, "a"), ab = node_of(nodes, "ab"), abc = node_of(nodes, "abc");
  EXPECT_FALSE(nodes[a].token_id);
  EXPECT_EQ(nodes[ab].token_id, 0u);
  EXPECT_EQ(nodes[abc].token_id, 1u);
  EXPECT_EQ(nodes[0].children.size(), 1u);
  EXPECT_EQ(nodes[a].children.size(), 1u);
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, abc);
}

TEST(TrieNodes, TokensSharingAnIdBothCarryIt) {
  const NodeArray nodes = build_nodes(make_ir({{"x", 5}, {"yz", 5}}));
  EXPECT_EQ(nodes[node_of(nodes, "x")].token_id, 5u);
  EXPECT_EQ(nodes[node_of(nodes, "yz")].token_id, 5u);
}

TEST(TrieNodes, NonAsciiTokensAreSpelledByTheirBytes) {
  const NodeArray nodes = build_nodes(make_ir({{"\xc3\xa9", 3}}));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_FALSE(nodes[node_of(nodes, "\xc3")].token_id);
  EXPECT_EQ(nodes[node_of(nodes, "\xc3\xa9")].token_id, 3u);
}

TEST(TrieNodes, ChildrenStaySortedByByteWhateverTheInsertionOrder) {
  using namespace std::string_literals;
  NodeArray nodes(1);
  // The s suffix keeps the NUL: as a plain literal it would become an empty string and mark the
  // root instead.
  for (const std::string& token : {"m"s, "\xff"s, "a"s, "\0"s, "z"s, "b"s}) trie_reference::insert_token(nodes, token, 0);
  trie_reference::insert_token(nodes, "\0"s, 9);
  ASSERT_EQ(nodes.size(), 7u);
  ASSERT_EQ(nodes[0].children.size(), 6u);
  for (std::size_t i = 1; i < nodes[0].children.size(); ++i) {
    EXPECT_LT(nodes[0].children[i - 1].first, nodes[0].children[i].first);
  }
  EXPECT_EQ(nodes[node_of(nodes, "\0"s)].token_id, 9u) << "a later id replaces the earlier";
}

// The path ab counts although no token ends there, abcd runs out of edges after abc, and b fails
// because walks start at the root, not inside a token.
TEST(TrieNodes, FindNodeWalksExistingEdgesOnly) {
  const NodeArray nodes = build_nodes(make_ir({{"abc", 1}}));
  EXPECT_EQ(find_node(nodes, ""), 0u);
  EXPECT_TRUE(find_node(nodes, "ab"));
  EXPECT_FALSE(find_node(nodes, "abcd"));
  EXPECT_FALSE(find_node(nodes, "b"));
}

// Every string in expected must be a path of the trie, since node_of reports a missing one as a
// failure; nullopt demands a node without rank.
struct RankCase {
  const char* name;
  std::vector<std::pair<std::string, std::uint32_t>> tokens;
  std::vector<std::pair<std::string, std::string>> rules;  // ranked by position
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> expected;  // node -> rank
};

TEST(TrieNodes, MergeRanksMarkTheJoinedString) {
  const std::vector<RankCase> cases = {
      {"join of a token", {{"ab", 0}}, {{"a", "b"}}, {{"ab", 0}, {"a", std::nullopt}}},
      {"join of a proper prefix", {{"abcd", 0}}, {{"a", "bc"}}, {{"abc", 0}, {"abcd", std::nullopt}}},
      {"join with no path", {{"ab", 0}}, {{"x", "y"}, {"a", "bb"}}, {{"ab", std::nullopt}, {"a", std::nullopt}}},
      {"the later of two equal joins wins", {{"abc", 0}}, {{"a", "bc"}, {"ab", "c"}}, {{"abc", 1}}},
      {"empty parts mark the root", {{"a", 0}}, {{"", ""}}, {{"", 0}, {"a", std::nullopt}}},
  };
  for (const RankCase& c : cases) {
    auto ir = make_ir(c.tokens, ModelKind::Bpe);
    for (std::uint32_t rank = 0; rank < c.rules.size(); ++rank) {
      // The rank is not passed on; it is the rule's position in merges, so rules must be added in
      // order.
      ir.merges.push_back(c.rules[rank].first, c.rules[rank].second);
    }
    const NodeArray nodes = build_nodes(ir);
    for (const auto& [node, rank] : c.expected) {
      EXPECT_EQ(nodes[node_of(nodes, node)].merge_rank, rank) << c.name << ", node '" << node << "'";
    }
  }
}

TEST(TrieNodes, ScoresMarkUnigramPathsAndTheLastEntryWins) {
  auto ir = make_ir({{"ab", 0}, {"b", 1}}, ModelKind::Unigram);
  ir.scores = {{"ab", -1.5f}, {"zz", 3.0f}, {"a", 2.0f}, {"ab", -0.0f}};
  const NodeArray nodes = build_nodes(ir);
  ASSERT_TRUE(nodes[node_of(nodes, "ab")].score);
  // Compared by bits because -0.0f == 0.0f holds, so a float comparison would not notice a lost
  // sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*nodes[node_of(nodes, "ab")].score), 0x80000000u);
  EXPECT_EQ(nodes[node_of(nodes, "a")].score, 2.0f) << "a prefix without token is marked too";
  EXPECT_FALSE(nodes[node_of(nodes, "b")].score) << "a token without entry has no score";
}

// One vocabulary carries both merges and scores while only kind changes, so a mark can come only
// from the rule for that kind.
TEST(TrieNodes, MarksFollowTheModelKind) {
  auto ir = make_ir({{"ab", 0}}, ModelKind::WordPiece);
  ir.merges.push_back("a", "b");
  ir.scores = {{"ab", 1.0f}};
  NodeArray nodes = build_nodes(ir);
  EXPECT_FALSE(nodes[node_of(nodes, "ab")].merge_rank);
  EXPECT_FALSE(nodes[node_of(nodes, "ab")].score);
  ir.kind = ModelKind::Bpe;
  nodes = build_nodes(ir);
  EXPECT_EQ(nodes[node_of(nodes, "ab")].merge_rank, 0u);
  EXPECT_FALSE(nodes[node_of(nodes, "ab")].score);
  ir.kind = ModelKind::Unigram;
  nodes = build_nodes(ir);
  EXPECT_FALSE(nodes[node_of(nodes, "ab")].merge_rank);
  EXPECT_EQ(nodes[node_of(nodes, "ab")].score, 1.0f);
}

struct LinkCase {
  std::vector<std::string> tokens;
  const char* node;
  const char* fail;
  const char* output;
};

// For abc beside bcd and c, the longest proper suffix with a path is bc, which gives fail; bc ends
// no token, so output moves on to c. A node's own token does not count as its output, hence the
// root for aaa.
TEST(TrieNodes, LinksAreTheLongestProperSuffixes) {
  const std::vector<LinkCase> cases = {
      {{"a", "ab", "b", "bc"}, "ab", "b", "b"},
      {{"a", "ab", "b", "bc"}, "bc", "", ""},
      {{"a", "ab", "b", "bc"}, "b", "", ""},
      {{"a", "ab", "b", "bc"}, "a", "", ""},
      {{"abc", "bc", "c"}, "abc", "bc", "bc"},
      {{"abc", "bc", "c"}, "bc", "c", "c"},
      {{"abc", "bcd", "c"}, "ab", "b", ""},    // the target ends no token; neither does any shorter suffix
      {{"abc", "bcd", "c"}, "abc", "bc", "c"},  // output passes over a target without token
      {{"aaa"}, "aa", "a", ""},                 // a node may link to its own parent
      {{"aaa"}, "aaa", "aa", ""},
  };
  for (const LinkCase& c : cases) {
    std::vector<std::pair<std::string, std::uint32_t>> tokens;
    for (std::uint32_t id = 0; id < c.tokens.size(); ++id) tokens.emplace_back(c.tokens[id], id);
    const NodeArray nodes = build_nodes(make_ir(tokens));
    const auto& node = nodes[node_of(nodes, c.node)];
    EXPECT_EQ(node.fail, node_of(nodes, c.fail)) << "fail of '" << c.node << "'";
    EXPECT_EQ(node.output, node_of(nodes, c.output)) << "output of '" << c.node << "'";
  }
}

// The suffix b has no path, so ab falls back to the root, and output 0 still reads as none
// although the root holds a token.
TEST(TrieNodes, RootTokenCountsAsNoOutput) {
  const NodeArray nodes = build_nodes(make_ir({{"", 0}, {"ab", 1}}));
  EXPECT_EQ(nodes[0].fail, 0u);
  EXPECT_EQ(nodes[node_of(nodes, "ab")].output, 0u);
}

}  // namespace
