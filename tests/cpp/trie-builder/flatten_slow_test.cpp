// The fast base search against the literal linear one on vocabularies large
// enough for long crowded fronts and jumps over long occupied runs. The
// literal search is quadratic, hence a separate, slow binary.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference/trie_reference_flatten.h"
#include "reference/trie_reference_nodes.h"
#include "support/trie_test_support.h"
#include "trie-builder/trie_builder.h"

namespace {

using vocab_ir::ModelKind;

struct LargeCase {
  const char* name;
  trie_test::RandomVocabParams params;
};

TEST(TrieFlattenSlow, LargeVocabulariesMatchTheLinearSearch) {
  std::string all_bytes;
  for (unsigned c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  const LargeCase cases[] = {
      {"four letters, distinct ids", {20000, "abcd", 10, 0, ModelKind::WordPiece}},
      {"letters, shared ids", {15000, "abcdefghijklmnop", 7, 500, ModelKind::Unigram}},
      {"every byte", {15000, all_bytes, 4, 0, ModelKind::Bpe}},
  };
  std::mt19937 rng(2024);
  for (const LargeCase& c : cases) {
    const auto ir = trie_test::random_ir(c.params, rng);
    const auto expected = trie_reference::reference_flatten(trie_reference::build_nodes(ir));
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(ir);
    EXPECT_EQ(trie_reference::first_difference(trie, expected), "") << c.name;
    for (const std::string& fault : trie_test::layout_faults(trie, ir)) ADD_FAILURE() << c.name << ": " << fault;
  }
}

}  // namespace
