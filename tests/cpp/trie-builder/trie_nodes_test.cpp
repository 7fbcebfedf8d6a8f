// Node construction: paths, marks and Aho-Corasick links.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "trie_test_support.h"
#include "trie-builder/trie_nodes.h"

namespace {

using trie_builder::build_nodes;
using trie_builder::find_node;
using trie_builder::NodeArray;
using trie_builder::TrieNode;
using trie_test::make_ir;
using vocab_ir::ModelKind;

// Looks up a path the test expects to exist. A missing path records a failure without stopping the
// test and gives index 0, so the caller can still index the array, but what it checks next are the
// root's marks.
std::uint32_t node_of(const NodeArray& nodes, std::string_view bytes) {
  const auto node = find_node(nodes, bytes);
  EXPECT_TRUE(node.has_value()) << "no path for '" << bytes << "'";
  return node.value_or(0);
}

TEST(TrieNodes, EmptyVocabularyIsTheRootAlone) {
  const NodeArray nodes = build_nodes(make_ir({}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(nodes[0].children.empty());
  EXPECT_FALSE(nodes[0].token_id);
  // The root spells the empty string, which has no proper suffix, so both of its links stay at
  // index 0, the root itself.
  EXPECT_EQ(nodes[0].fail, 0u);
  EXPECT_EQ(nodes[0].output, 0u);
}

TEST(TrieNodes, EmptyTokenMarksTheRoot) {
  // The empty token has no bytes to walk, so its path ends where it starts and no second node
  // appears.
  const NodeArray nodes = build_nodes(make_ir({{"", 42}}));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].token_id, 42u);
}

TEST(TrieNodes, SharedPrefixIsOneChain) {
  const NodeArray nodes = build_nodes(make_ir({{"abc", 1}, {"ab", 0}}));
  // The root plus the three distinct prefixes "a", "ab" and "abc"; the two tokens share the first
  // two of them.
  ASSERT_EQ(nodes.size(), 4u);
  const std::uint32_t a = node_of(nodes, "a"), ab = node_of(nodes, "ab"), abc = node_of(nodes, "abc");
  // Node "a" is only passed through and holds no id, while "ab" holds id 0. The optional keeps
  // these two apart, so id 0 must not be read as "no token".
  EXPECT_FALSE(nodes[a].token_id);
  EXPECT_EQ(nodes[ab].token_id, 0u);
  EXPECT_EQ(nodes[abc].token_id, 1u);
  EXPECT_EQ(nodes[0].children.size(), 1u);
  EXPECT_EQ(nodes[a].children.size(), 1u);
  // A parent has a smaller index than its child. by_spelling checks the same order on larger
  // tries.
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, abc);
}

TEST(TrieNodes, TokensSharingAnIdBothCarryIt) {
  // Ids need not be unique: each token marks the end of its own path, whatever id another path
  // carries.
  const NodeArray nodes = build_nodes(make_ir({{"x", 5}, {"yz", 5}}));
  EXPECT_EQ(nodes[node_of(nodes, "x")].token_id, 5u);
  EXPECT_EQ(nodes[node_of(nodes, "yz")].token_id, 5u);
}

TEST(TrieNodes, NonAsciiTokensAreSpelledByTheirBytes) {
  const NodeArray nodes = build_nodes(make_ir({{"\xc3\xa9", 3}}));
  // One character of two bytes makes two nodes below the root. The node after the first byte is
  // half a character and ends no token.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_FALSE(nodes[node_of(nodes, "\xc3")].token_id);
  EXPECT_EQ(nodes[node_of(nodes, "\xc3\xa9")].token_id, 3u);
}

TEST(TrieNodes, ChildrenStaySortedByByteWhateverTheInsertionOrder) {
  using namespace std::string_literals;
  // insert_token starts from a root that is already there, so the array begins with one node.
  NodeArray nodes(1);
  for (const std::string& token : {"m"s, "\xff"s, "a"s, "\0"s, "z"s, "b"s}) trie_builder::insert_token(nodes, token, 0);
  // This path exists already, so the call adds no node: six one-byte tokens and the root make
  // seven. The s suffix keeps the NUL as a byte; a plain literal would turn into the empty string.
  trie_builder::insert_token(nodes, "\0"s, 9);
  ASSERT_EQ(nodes.size(), 7u);
  ASSERT_EQ(nodes[0].children.size(), 6u);
  for (std::size_t i = 1; i < nodes[0].children.size(); ++i) {
    // Strictly less, so the check also rules out two edges for the same byte.
    EXPECT_LT(nodes[0].children[i - 1].first, nodes[0].children[i].first);
  }
  EXPECT_EQ(nodes[node_of(nodes, "\0"s)].token_id, 9u) << "a later id replaces the earlier";
}

TEST(TrieNodes, FindNodeWalksExistingEdgesOnly) {
  const NodeArray nodes = build_nodes(make_ir({{"abc", 1}}));
  // An empty string follows no edge and gives the root, though no token ends there. "abcd" fails
  // after three edges for want of a fourth, and "b" fails at once because that edge hangs below
  // "a", not below the root.
  EXPECT_EQ(find_node(nodes, ""), 0u);
  EXPECT_TRUE(find_node(nodes, "ab"));
  EXPECT_FALSE(find_node(nodes, "abcd"));
  EXPECT_FALSE(find_node(nodes, "b"));
}

struct RankCase {
  const char* name;
  std::vector<std::pair<std::string, std::uint32_t>> tokens;
  std::vector<std::pair<std::string, std::string>> rules;  // ranked by position
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> expected;  // node -> rank
};

// A rule marks the node that spells its left part followed by its right part, and that node need
// not end a token: "a" and "bc" mark "abc" inside the token "abcd", which itself stays without a
// rank. Two rules that both spell "abc" have ranks 0 and 1, and the node ends up with 1.
TEST(TrieNodes, MergeRanksMarkTheJoinedString) {
  const std::vector<RankCase> cases = {
      {"join of a token", {{"ab", 0}}, {{"a", "b"}}, {{"ab", 0}, {"a", std::nullopt}}},
      {"join of a proper prefix", {{"abcd", 0}}, {{"a", "bc"}}, {{"abc", 0}, {"abcd", std::nullopt}}},
      {"join with no path", {{"ab", 0}}, {{"x", "y"}, {"a", "bb"}}, {{"ab", std::nullopt}, {"a", std::nullopt}}},
      {"the later of two equal joins wins", {{"abc", 0}}, {{"a", "bc"}, {"ab", "c"}}, {{"abc", 1}}},
      {"empty parts mark the root", {{"a", 0}}, {{"", ""}}, {{"", 0}, {"a", std::nullopt}}},
  };
  for (const RankCase& c : cases) {
    // The kind has to be Bpe, since build_nodes leaves merge ranks out for the other kinds.
    auto ir = make_ir(c.tokens, ModelKind::Bpe);
    for (std::uint32_t rank = 0; rank < c.rules.size(); ++rank) {
      // No rank is passed in; it follows from the order of the calls, and the expected ranks count
      // on that.
      ir.merges.push_back(c.rules[rank].first, c.rules[rank].second);
    }
    const NodeArray nodes = build_nodes(ir);
    for (const auto& [node, rank] : c.expected) {
      // Both sides are optionals, so an absent rank equals nullopt and differs from rank 0.
      EXPECT_EQ(nodes[node_of(nodes, node)].merge_rank, rank) << c.name << ", node '" << node << "'";
    }
  }
}

TEST(TrieNodes, ScoresMarkUnigramPathsAndTheLastEntryWins) {
  auto ir = make_ir({{"ab", 0}, {"b", 1}}, ModelKind::Unigram);
  // The list holds a repeated string, one without a path and one that is a mere prefix. "zz" must
  // be passed over without adding a node or disturbing the other marks.
  ir.scores = {{"ab", -1.5f}, {"zz", 3.0f}, {"a", 2.0f}, {"ab", -0.0f}};
  const NodeArray nodes = build_nodes(ir);
  ASSERT_TRUE(nodes[node_of(nodes, "ab")].score);
  // The bits are compared because -0.0f equals 0.0f as a float. Only the sign bit set shows that
  // the last entry arrived with its sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*nodes[node_of(nodes, "ab")].score), 0x80000000u);
  EXPECT_EQ(nodes[node_of(nodes, "a")].score, 2.0f) << "a prefix without token is marked too";
  EXPECT_FALSE(nodes[node_of(nodes, "b")].score) << "a token without entry has no score";
}

TEST(TrieNodes, MarksFollowTheModelKind) {
  // One vocabulary carries merges and scores at once and only its kind changes between the builds,
  // so a mark that comes or goes is due to the kind alone: neither for WordPiece, the rank for
  // Bpe, the score for Unigram.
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

// Links are given by the spelling of their target. The empty string is the root, which as an
// output means that no shorter suffix is a token.
struct LinkCase {
  std::vector<std::string> tokens;
  const char* node;
  const char* fail;
  const char* output;
};

// With the tokens a, ab, b and bc, the node "ab" has the proper suffix "b", which is a path and a
// token, so both links lead there. The node "bc" has only the suffix "c", which has no path, so
// both fall back to the root.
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
    // The expected target is looked up in the same array, so the comparison doesn't depend on how
    // nodes are numbered.
    EXPECT_EQ(node.fail, node_of(nodes, c.fail)) << "fail of '" << c.node << "'";
    EXPECT_EQ(node.output, node_of(nodes, c.output)) << "output of '" << c.node << "'";
  }
}

TEST(TrieNodes, RootTokenCountsAsNoOutput) {
  // Output 0 means "none", so the empty token must not turn the root into a match: "ab" has no
  // other suffix that is a token and keeps 0.
  const NodeArray nodes = build_nodes(make_ir({{"", 0}, {"ab", 1}}));
  EXPECT_EQ(nodes[0].fail, 0u);
  EXPECT_EQ(nodes[node_of(nodes, "ab")].output, 0u);
}

// Every node by its spelling, with its marks and the spellings of its
// links, so that two node arrays compare whatever their numbering.
struct SpelledNode {
  std::optional<std::uint32_t> token_id;
  std::optional<std::uint32_t> merge_rank;
  // Bits instead of the float make the defaulted equality tell -0.0 from 0.0 and let a NaN equal
  // itself.
  std::optional<std::uint32_t> score_bits;
  std::string children;  // child bytes in order
  std::string fail;
  std::string output;
  bool operator==(const SpelledNode&) const = default;
};

// Walks the trie breadth first. The vector `order` is both the queue and the list of visited
// nodes, and a child's spelling is its parent's plus one byte, so it is known before the child's
// own turn comes.
std::map<std::string, SpelledNode> by_spelling(const NodeArray& nodes) {
  std::vector<std::string> spelling(nodes.size());
  std::vector<std::uint32_t> order{0};
  for (std::size_t head = 0; head < order.size(); ++head) {
    for (const auto& [byte, child] : nodes[order[head]].children) {
      EXPECT_GT(child, order[head]) << "a child must come after its parent";
      spelling[child] = spelling[order[head]] + static_cast<char>(byte);
      order.push_back(child);
    }
  }
  EXPECT_EQ(order.size(), nodes.size()) << "every node is reached from the root once";
  std::map<std::string, SpelledNode> spelled;
  for (const std::uint32_t i : order) {
    const TrieNode& node = nodes[i];
    SpelledNode& entry = spelled[spelling[i]];
    entry.token_id = node.token_id;
    entry.merge_rank = node.merge_rank;
    if (node.score) entry.score_bits = std::bit_cast<std::uint32_t>(*node.score);
    for (const auto& [byte, child] : node.children) entry.children.push_back(static_cast<char>(byte));
    // Links can point to any node, so they are spelled in this second pass, once the walk has
    // filled in the spellings.
    entry.fail = spelling[node.fail];
    entry.output = spelling[node.output];
  }
  return spelled;
}

// The nodes as the plain construction makes them: every token inserted in
// the map's order, then the marks of the model kind, then the links.
NodeArray inserted_one_by_one(const vocab_ir::VocabIr& ir) {
  NodeArray nodes(1);
  for (const auto& [token, id] : ir.vocab) trie_builder::insert_token(nodes, token, id);
  if (ir.kind == ModelKind::Bpe) {
    for (const auto& rule : ir.merges) {
      // The join is looked up as a path, and a rule without one is skipped. Rules run in rank
      // order, so a later rule with the same join overwrites the earlier rank.
      if (const auto node = find_node(nodes, std::string(rule.left).append(rule.right))) nodes[*node].merge_rank = rule.rank;
    }
  }
  if (ir.kind == ModelKind::Unigram) {
    for (const auto& [token, score] : ir.scores) {
      if (const auto node = find_node(nodes, token)) nodes[*node].score = score;
    }
  }
  // Links depend on the full set of paths, so they come after the last insertion. A root without
  // children keeps the links it was created with.
  if (!nodes[0].children.empty()) trie_builder::compute_links(nodes);
  return nodes;
}

TEST(TrieNodes, BuildNodesMakesTheTrieOfInsertingEveryToken) {
  std::string all_bytes;
  // The counter is wider than a byte, since a char could never reach 256 and the loop would not
  // end.
  for (unsigned c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  // Two letters, one of them NUL, up to 20 long: many tokens agree on their
  // first eight bytes, and "a" and "a\0" have the same zero-padded key. Up to
  // 40 long and mostly "a", many agree on sixteen and differ past them.
  const std::pair<std::string, std::size_t> shapes[] = {{"ab", 12},
                                                        {std::string("abc\0\xff", 5), 12},
                                                        {all_bytes, 12},
                                                        {std::string("a\0", 2), 20},
                                                        {std::string("aaaaaaaaaaaaaab\0", 16), 40}};
  std::mt19937 rng(21);
  for (const auto& [alphabet, max_length] : shapes) {
    for (int round = 0; round < 30; ++round) {
      // The count may be 0, which puts the root-only trie among the random cases too.
      const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
      // The fourth setting alternates between 9 and 0 while the kind goes through three values, so
      // the six combinations each come up five times in thirty rounds.
      const auto ir = trie_test::random_ir({count, alphabet, max_length, round % 2 ? 0u : 9u,
                                            static_cast<ModelKind>(round % 3)}, rng);
      EXPECT_EQ(by_spelling(build_nodes(ir)), by_spelling(inserted_one_by_one(ir))) << "round " << round;
    }
  }
}

// Tokens sorted by bytes are compared eight bytes at a time: these agree on
// their first eight or sixteen bytes (or on what zero padding makes of
// them) and then differ in the next byte, end there, or go on.
TEST(TrieNodes, TokensAgreeingOnWholeWordsStillSortByEveryByte) {
  const std::string stems[] = {"abcdefgh", "abcdefghijklmnop", std::string("abcdefgh\0\0\0\0\0\0\0\0", 16),
                               std::string("abcdefg\0", 8), "abcdefgh12345678abcdefgh"};
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    vocab_ir::VocabIr ir;
    for (std::uint32_t id = 0; id < 200; ++id) {
      const std::string& stem = stems[std::uniform_int_distribution<std::size_t>(0, 4)(rng)];
      // Up to two bytes are cut off the stem before random letters follow, so an eight-byte stem
      // contributes 6, 7 or 8 bytes and the differences fall on both sides of the word boundary.
      const std::size_t cut = std::uniform_int_distribution<std::size_t>(stem.size() - 2, stem.size())(rng);
      // A string drawn twice keeps the later id, so the vocabulary may hold fewer than 200 tokens.
      ir.vocab.insert_or_assign(stem.substr(0, cut) + trie_test::random_string(rng, std::string("a\0b", 3), 3), id);
    }
    EXPECT_EQ(by_spelling(build_nodes(ir)), by_spelling(inserted_one_by_one(ir))) << "round " << round;
  }
}

}  // namespace
