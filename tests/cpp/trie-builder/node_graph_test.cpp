// The node tree from the sorted tokens against the literal construction that
// inserts them one by one.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "reference/trie_reference_nodes.h"
#include "support/trie_test_support.h"
#include "trie-builder/node_graph.h"

namespace {

using vocab_ir::ModelKind;

// Every node by its spelling, with the marks the finished trie keeps, so
// that two node forms compare whatever their numbering.
struct SpelledNode {
  std::optional<std::uint32_t> token_id;
  std::optional<std::uint32_t> score_bits;
  std::string children;  // child bytes in order
  bool operator==(const SpelledNode&) const = default;
};

std::optional<std::uint32_t> bits_of(std::optional<float> score) {
  return score ? std::optional(std::bit_cast<std::uint32_t>(*score)) : std::nullopt;
}

std::map<std::string, SpelledNode> by_spelling(const trie_builder::NodeGraph& graph) {
  std::vector<std::string> spelling(graph.size());
  std::map<std::string, SpelledNode> spelled;
  for (std::uint32_t node = 0; node < graph.size(); ++node) {
    SpelledNode& entry = spelled[spelling[node]];
    entry.token_id = graph.token_ids[node];
    entry.score_bits = bits_of(graph.scores[node]);
    const auto bytes = graph.bytes_of(node);
    for (std::uint32_t e = 0; e < bytes.size(); ++e) {
      const std::uint32_t child = trie_builder::NodeGraph::child(graph.edges_before(node) + e);
      EXPECT_GT(child, node) << "a child must come after its parent";
      spelling[child] = spelling[node] + static_cast<char>(bytes[e]);
      entry.children.push_back(static_cast<char>(bytes[e]));
    }
  }
  return spelled;
}

std::map<std::string, SpelledNode> by_spelling(const trie_reference::NodeArray& nodes) {
  std::vector<std::string> spelling(nodes.size());
  std::vector<std::uint32_t> order{0};
  for (std::size_t head = 0; head < order.size(); ++head) {
    for (const auto& [byte, child] : nodes[order[head]].children) {
      spelling[child] = spelling[order[head]] + static_cast<char>(byte);
      order.push_back(child);
    }
  }
  std::map<std::string, SpelledNode> spelled;
  for (const std::uint32_t i : order) {
    SpelledNode& entry = spelled[spelling[i]];
    entry.token_id = nodes[i].token_id;
    entry.score_bits = bits_of(nodes[i].score);
    for (const auto& [byte, child] : nodes[i].children) entry.children.push_back(static_cast<char>(byte));
  }
  return spelled;
}

TEST(NodeGraph, MarkedGraphIsTheTrieOfInsertingEveryToken) {
  std::string all_bytes;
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
      const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
      const auto ir = trie_test::random_ir({count, alphabet, max_length, round % 2 ? 0u : 9u,
                                            static_cast<ModelKind>(round % 3)}, rng);
      EXPECT_EQ(by_spelling(trie_builder::marked_graph(ir)), by_spelling(trie_reference::build_nodes(ir)))
          << "round " << round;
      EXPECT_EQ(by_spelling(trie_builder::marked_graph(ir.vocab)),
                by_spelling(trie_reference::build_nodes(trie_test::make_ir({ir.vocab.begin(), ir.vocab.end()}))))
          << "tokens alone, round " << round;
    }
  }
}

// Tokens sorted by bytes are compared eight bytes at a time: these agree on
// their first eight or sixteen bytes (or on what zero padding makes of
// them) and then differ in the next byte, end there, or go on.
TEST(NodeGraph, TokensAgreeingOnWholeWordsStillSortByEveryByte) {
  const std::string stems[] = {"abcdefgh", "abcdefghijklmnop", std::string("abcdefgh\0\0\0\0\0\0\0\0", 16),
                               std::string("abcdefg\0", 8), "abcdefgh12345678abcdefgh"};
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    vocab_ir::VocabIr ir;
    for (std::uint32_t id = 0; id < 200; ++id) {
      const std::string& stem = stems[std::uniform_int_distribution<std::size_t>(0, 4)(rng)];
      const std::size_t cut = std::uniform_int_distribution<std::size_t>(stem.size() - 2, stem.size())(rng);
      ir.vocab.insert_or_assign(stem.substr(0, cut) + trie_test::random_string(rng, std::string("a\0b", 3), 3), id);
    }
    EXPECT_EQ(by_spelling(trie_builder::marked_graph(ir)), by_spelling(trie_reference::build_nodes(ir)))
        << "round " << round;
  }
}

}  // namespace
