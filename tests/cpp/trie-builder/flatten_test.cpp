// Flattening: the exact slots of small tries, the layout invariants on random
// vocabularies, every token found also when ids are shared, and the fast base
// search against a literal linear one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference/trie_reference_flatten.h"
#include "reference/trie_reference_minimize.h"
#include "reference/trie_reference_nodes.h"
#include "support/trie_test_support.h"
#include "trie-builder/flatten.h"
#include "trie-builder/trie_builder.h"

namespace {

using namespace std::string_literals;
using trie_builder::DoubleArrayTrie;
using trie_builder::kFreeSlot;
using trie_test::make_ir;
using trie_test::walk;
using vocab_ir::ModelKind;

std::int32_t base_at(const DoubleArrayTrie& trie, std::size_t slot) { return trie.base.data()[slot]; }
std::uint32_t check_at(const DoubleArrayTrie& trie, std::size_t slot) { return trie.check.data()[slot]; }

void expect_sound(const DoubleArrayTrie& trie, const vocab_ir::VocabIr& ir, const std::string& what) {
  for (const std::string& fault : trie_test::layout_faults(trie, ir)) ADD_FAILURE() << what << ": " << fault;
}

TEST(TrieFlatten, RootAloneIsOneSlot) {
  for (const auto& ir : {make_ir({}), make_ir({{"", 6}})}) {
    const DoubleArrayTrie trie = trie_builder::build(ir);
    ASSERT_EQ(trie.check.size(), 1u);
    EXPECT_EQ(base_at(trie, 0), 0);
    EXPECT_EQ(check_at(trie, 0), 0u);
    EXPECT_EQ(trie_builder::token_id(trie, 0), ir.vocab.empty() ? std::nullopt : std::optional<std::uint32_t>(6));
    expect_sound(trie, ir, "root alone");
  }
}

// base 0 and check 0 at the root would lead byte 0 back to the root, and a
// NUL character would then match the empty token.
TEST(TrieFlatten, NoByteLeadsFromAnEdgelessRoot) {
  for (const auto& ir : {make_ir({}), make_ir({{"", 6}})}) {
    const DoubleArrayTrie trie = trie_builder::build(ir);
    for (unsigned c = 0; c < 256; ++c) {
      EXPECT_FALSE(trie_builder::transition(trie, 0, static_cast<std::uint8_t>(c))) << "byte " << c;
    }
    EXPECT_FALSE(walk(trie, "\0"s));
  }
}

TEST(TrieFlatten, TwoSingleByteTokens) {
  const DoubleArrayTrie trie = trie_builder::build(make_ir({{"a", 0}, {"b", 1}}));
  ASSERT_EQ(trie.check.size(), 100u);
  EXPECT_EQ(base_at(trie, 0), 1);
  EXPECT_EQ(check_at(trie, 98), 0u);
  EXPECT_EQ(check_at(trie, 99), 0u);
  EXPECT_EQ(trie_builder::token_id(trie, 98), 0u);
  EXPECT_EQ(trie_builder::token_id(trie, 99), 1u);
  for (std::size_t s = 1; s <= 97; ++s) {
    EXPECT_EQ(check_at(trie, s), kFreeSlot) << s;
    EXPECT_EQ(base_at(trie, s), 0) << s;
    EXPECT_FALSE(trie.token_ids[s]) << s;
  }
}

TEST(TrieFlatten, ChildOfAWithAnOccupiedFirstChoice) {
  const DoubleArrayTrie trie = trie_builder::build(make_ir({{"a", 0}, {"b", 1}, {"ab", 2}}));
  ASSERT_EQ(trie.check.size(), 101u);
  EXPECT_EQ(base_at(trie, 98), 2);
  EXPECT_EQ(check_at(trie, 100), 98u);
  EXPECT_EQ(trie_builder::token_id(trie, 100), 2u);
  EXPECT_EQ(walk(trie, "ab"), 100u);
  EXPECT_FALSE(walk(trie, "ba"));
}

TEST(TrieFlatten, ChildOnByteZeroLandsOnTheBase) {
  const DoubleArrayTrie trie = trie_builder::build(make_ir({{"\0"s, 0}, {"a", 1}, {"a\0"s, 2}}));
  EXPECT_EQ(base_at(trie, 0), 1);
  EXPECT_EQ(walk(trie, "\0"s), 1u);
  EXPECT_EQ(walk(trie, "a"), 98u);
  EXPECT_EQ(walk(trie, "a\0"s), static_cast<std::uint32_t>(base_at(trie, 98)));
  EXPECT_EQ(trie_builder::token_id(trie, *walk(trie, "a\0"s)), 2u);
}

// The single bytes 0xef..0xff fill slots 240..256. The node of 0xef has 16
// children at bytes 0, 17, .., 255; every base up to 256 puts one of them
// into 240..256, so its base is 257 and its last child lands on slot 512,
// past the first 512 slots of this 34-node trie.
TEST(TrieFlatten, ArraysGrowAndEndOnePastTheHighestSlot) {
  auto ir = make_ir({});
  for (unsigned c = 0xef; c <= 0xff; ++c) ir.vocab.emplace(std::string(1, static_cast<char>(c)), c);
  for (unsigned c = 0; c <= 255; c += 17) ir.vocab.emplace("\xef"s + static_cast<char>(c), 1000 + c);
  const auto reference = trie_reference::reference_flatten(trie_reference::build_nodes(ir));
  ASSERT_TRUE(reference.grew);
  const DoubleArrayTrie trie = trie_builder::build(ir);
  EXPECT_EQ(base_at(trie, 240), 257);
  ASSERT_EQ(trie.check.size(), 513u);
  EXPECT_EQ(check_at(trie, 512), 240u);
  expect_sound(trie, ir, "grown");
}

TEST(TrieFlatten, PrefixDefaultsToTwoHashes) {
  auto ir = make_ir({{"a", 0}});
  EXPECT_EQ(trie_builder::build(ir).prefix, "##");
  ir.continuing_subword_prefix = "";
  EXPECT_EQ(trie_builder::build(ir).prefix, "");
  ir.continuing_subword_prefix = "\xe2\x96\x81";
  EXPECT_EQ(trie_builder::build(ir).prefix, "\xe2\x96\x81");
}

TEST(TrieFlatten, LeavesAndHighBytesLeadNowhere) {
  const DoubleArrayTrie trie = trie_builder::build(make_ir({{"ab", 0}, {"b", 1}}));
  const std::uint32_t leaf = *walk(trie, "ab");
  EXPECT_EQ(base_at(trie, leaf), 0);
  for (unsigned c = 0; c < 256; ++c) EXPECT_FALSE(trie_builder::transition(trie, leaf, static_cast<std::uint8_t>(c)));
  EXPECT_FALSE(trie_builder::transition(trie, 0, 0xff)) << "target past the end of check";
}

// Tokens a and b share id 7 and become one node with two incoming edges;
// each edge still gets a complete state of its own.
TEST(TrieFlatten, TokensSharingAnIdAreAllFound) {
  const auto ir = make_ir({{"a", 7}, {"b", 7}, {"ax", 1}, {"bx", 1}});
  const DoubleArrayTrie trie = trie_builder::build(ir);
  for (const char* token : {"a", "b", "ax", "bx"}) {
    const auto state = walk(trie, token);
    ASSERT_TRUE(state) << token;
    EXPECT_EQ(trie_builder::token_id(trie, *state), ir.vocab.at(token)) << token;
  }
  expect_sound(trie, ir, "shared ids");
}

struct VocabShape {
  const char* name;
  std::string alphabet;
  std::size_t max_length;
};

std::vector<VocabShape> shapes() {
  std::string all_bytes;
  for (unsigned c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  return {
      {"two letters, deep", "ab", 10},
      {"letters with NUL and 0xff", "xyz\0\xff"s, 6},
      {"every byte", all_bytes, 4},
      {"UTF-8 pieces", "a\xc3\xa9\xe2\x96\x81#", 8},
  };
}

// The fast base search against the literal one on the literal nodes, merged
// where ids are shared (even rounds): the builder lays out the tree, and the
// literal layout unfolds merged nodes into that tree.
TEST(TrieFlatten, FastBaseSearchMatchesTheLinearOne) {
  std::mt19937 rng(1234);
  for (const VocabShape& shape : shapes()) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 400)(rng);
      const std::uint32_t id_pool = round % 2 ? 0 : std::uniform_int_distribution<std::uint32_t>(1, 20)(rng);
      const auto ir = trie_test::random_ir({count, shape.alphabet, shape.max_length, id_pool,
                                            static_cast<ModelKind>(round % 3)}, rng);
      trie_reference::NodeArray nodes = trie_reference::build_nodes(ir);
      if (nodes.size() >= 2) trie_reference::minimize_trie_states(nodes);
      const auto expected = trie_reference::reference_flatten(nodes);
      const std::string what = std::string(shape.name) + ", round " + std::to_string(round);
      EXPECT_EQ(trie_reference::first_difference(trie_builder::flatten(trie_builder::marked_graph(ir), "##"), expected), "")
          << what;
    }
  }
}

// Merging nodes with shared ids would not change the layout: the merged
// graph unfolds into the tree it came from, so build(), which lays out the
// tree, equals the literal layout of the unmerged tree, where every node has
// one incoming edge (and, by the test above, that of the merged nodes).
TEST(TrieFlatten, SharedIdsLayOutAsTheUnmergedTree) {
  std::mt19937 rng(99);
  for (const VocabShape& shape : shapes()) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
      const std::uint32_t id_pool = round % 2 ? 0 : std::uniform_int_distribution<std::uint32_t>(1, 8)(rng);
      const auto ir = trie_test::random_ir({count, shape.alphabet, shape.max_length, id_pool,
                                            static_cast<ModelKind>(round % 3)}, rng);
      const auto expected = trie_reference::reference_flatten(trie_reference::build_nodes(ir));
      EXPECT_EQ(trie_reference::first_difference(trie_builder::build(ir), expected), "")
          << shape.name << ", round " << round;
    }
  }
}

TEST(TrieFlatten, RandomVocabulariesKeepEveryInvariant) {
  std::mt19937 rng(7);
  for (const VocabShape& shape : shapes()) {
    for (int round = 0; round < 30; ++round) {
      const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 1500)(rng);
      const std::uint32_t id_pool = round % 3 == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(1, 50)(rng);
      auto ir = trie_test::random_ir({count, shape.alphabet, shape.max_length, id_pool,
                                      static_cast<ModelKind>(round % 3)}, rng);
      if (round % 4 == 1) ir.continuing_subword_prefix = round % 8 == 1 ? "" : "@@";
      expect_sound(trie_builder::build(ir), ir, std::string(shape.name) + ", round " + std::to_string(round));
    }
  }
}

// The layout depends on the trie alone, not on the order the map yields its
// tokens: two maps of one vocabulary, filled in opposite orders and seeded
// differently, give the same arrays.
TEST(TrieFlatten, LayoutIgnoresTheMapOrder) {
  std::mt19937 rng(3);
  const auto ir = trie_test::random_ir({800, "abcd", 7, 0, ModelKind::WordPiece}, rng);
  std::vector<std::pair<std::string, std::uint32_t>> entries(ir.vocab.begin(), ir.vocab.end());
  vocab_ir::VocabIr reordered;
  reordered.vocab = vocab_ir::StringMap<std::uint32_t>(16, vocab_ir::SeededHash{ir.vocab.hash_function().seed + 1});
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) reordered.vocab.insert(*it);
  const DoubleArrayTrie a = trie_builder::build(ir);
  const DoubleArrayTrie b = trie_builder::build(reordered);
  ASSERT_EQ(a.check.size(), b.check.size());
  for (std::size_t s = 0; s < a.check.size(); ++s) {
    ASSERT_EQ(base_at(a, s), base_at(b, s)) << s;
    ASSERT_EQ(check_at(a, s), check_at(b, s)) << s;
    ASSERT_EQ(a.token_ids[s], b.token_ids[s]) << s;
  }
}

}  // namespace
