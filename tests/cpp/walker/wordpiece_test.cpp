// WordPiece encoder: the behaviours of greedy longest match, as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "word_encoder_check.h"
#include "reference/wordpiece_reference.h"
#include "trie-builder/trie_builder.h"
#include "walker/wordpiece_encoder.h"

namespace {


// Encodes behind an id already in `out` and checks that it survives; returns
// the word's ids separated by spaces, or "error: " and the message.
std::string encode_text(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                        std::optional<std::uint32_t> unk_id) {
  return word_check::ids_text(
      [&](std::vector<std::uint32_t>& out) { return walker::wordpiece_encode(word, trie, unk_id, out); });
}

// The message quotes the whole word, not the piece that failed, and inserts its bytes unescaped,
// even a backtick or NUL.
std::string no_unk_error(const std::string& word) {
  return "error: word `" + word + "` contains out-of-vocabulary subwords and no UNK token is specified";
}

// In the table, {} as the second part of vocab means an absent prefix, so "##" applies, and {} as
// unk_id means no UNK token.
struct Case {
  const char* name;
  reference::WordPieceVocab vocab;
  std::optional<std::uint32_t> unk_id;
  std::string word;
  std::string expected;
};

const std::map<std::string, std::uint32_t> kUnaffable = {{"un", 0}, {"##aff", 1}, {"##able", 2}};

std::vector<Case> cases() {
  using Tokens = std::map<std::string, std::uint32_t>;
  // Greedy matching never goes back: for "abcd" it takes "abc", finds no "##d" and gives 9,
  // although "a" and "##bcd" would cover the word. The first piece is looked up as plain text, so
  // the word "##ab" matches the token "##ab" itself. One missing piece turns the whole word into a
  // single UNK: "aaaaz" gives "9", not "0 1 1 1 9".
  return {
      {"pieces_behind_prefix", {kUnaffable, {}}, {}, "unaffable", "0 1 2"},
      {"longest_first_piece", {{{"un", 0}, {"##aff", 1}, {"##able", 2}, {"unaff", 3}}, {}}, {}, "unaffable", "3 2"},
      {"greedy_not_best_cover", {{{"abc", 0}, {"a", 1}, {"##bcd", 2}}, {}}, 9, "abcd", "9"},
      {"first_piece_without_prefix", {{{"##ab", 5}, {"#", 6}, {"##", 7}}, {}}, {}, "##ab", "5"},
      {"second_piece_only_plain", {{{"un", 0}, {"aff", 1}}, {}}, 9, "unaff", "9"},
      {"second_piece_only_plain_no_unk", {{{"un", 0}, {"aff", 1}}, {}}, {}, "unaff", no_unk_error("unaff")},
      {"empty_prefix_plain_pieces", {{{"un", 0}, {"aff", 1}, {"##aff", 2}}, ""}, {}, "unaff", "0 1"},
      {"other_prefix", {{{"un", 0}, {"@@aff", 1}, {"##aff", 2}}, "@@"}, {}, "unaff", "0 1"},
      {"prefix_without_path", {{{"a", 0}}, {}}, 9, "aa", "9"},
      {"unknown_single_char", {kUnaffable, {}}, 9, "x", "9"},
      {"unknown_last_char_whole_word_unk", {{{"a", 0}, {"##a", 1}}, {}}, 9, "aaaaz", "9"},
      {"unknown_last_char_no_unk", {{{"a", 0}, {"##a", 1}}, {}}, {}, "aaaaz", no_unk_error("aaaaz")},
      {"multibyte_pieces", {{{"\xC3\xA9", 0}, {"##x", 1}}, {}}, {}, "\xC3\xA9x", "0 1"},
      {"multibyte_uncoverable", {{{"\xC3\xA9", 0}}, {}}, 3, "\xC3\xA9x", "3"},
      {"error_holds_whole_word", {{{"a", 0}}, {}}, {}, "a\xE2\x82\xAC`b", no_unk_error("a\xE2\x82\xAC`b")},
      {"shared_ids", {{{"a", 4}, {"##b", 4}}, {}}, {}, "ab", "4 4"},
      // A token of zero bytes never matches, so it can neither cover a NUL
      // byte (the root's own slot) nor stand for a missing piece.
      {"empty_token_not_matched", {{{"", 4}}, {}}, 9, std::string(1, '\0'), "9"},
      {"empty_token_no_unk", {{{"", 4}}, {}}, {}, std::string(2, '\0'), no_unk_error(std::string(2, '\0'))},
      {"empty_vocab_nul_word", {Tokens{}, {}}, {}, std::string(1, '\0'), no_unk_error(std::string(1, '\0'))},
      {"empty_vocab_unk", {Tokens{}, {}}, 0, "abc", "0"},
      {"empty_token_beside_others", {{{"", 4}, {"a", 1}}, ""}, {}, "aa", "1 1"},
      {"nul_token", {{{std::string(1, '\0'), 2}, {"##" + std::string(1, '\0'), 3}}, {}}, {}, std::string(2, '\0'), "2 3"},
  };
}

TEST(WordPieceEncode, Cases) {
  // A failed expectation doesn't stop the loop, so one run reports every broken row, each under
  // its name from the trace.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir(c.vocab));
    EXPECT_EQ(encode_text(c.word, trie, c.unk_id), c.expected);
  }
}

// A walk per candidate end would be quadratic here; one walk per piece is not.
TEST(WordPieceEncode, MillionByteWord) {
  // The longest match is one byte at each position, so the word splits into as many pieces as it
  // has bytes, the largest number possible.
  const trie_builder::DoubleArrayTrie trie = trie_builder::build(reference::to_vocab_ir({{{"a", 0}, {"##a", 1}}, {}}));
  const std::string word(1'000'000, 'a');
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(walker::wordpiece_encode(word, trie, {}, out).ok());
  ASSERT_EQ(out.size(), word.size());
  EXPECT_EQ(out.front(), 0u);
  // The first piece is the plain "a" with id 0 and the other 999999 are "##a" with id 1. The cast
  // matches the signed type that std::count returns.
  EXPECT_EQ(std::count(out.begin(), out.end(), 1u), static_cast<std::ptrdiff_t>(word.size() - 1));

  std::vector<std::uint32_t> unk_out;
  // The uncoverable "z" comes last, behind a million bytes that can be covered, and the result
  // must still be the single UNK id with no piece ids before it.
  ASSERT_TRUE(walker::wordpiece_encode(word + "z", trie, 7, unk_out).ok());
  EXPECT_EQ(unk_out, std::vector<std::uint32_t>{7});
}

}  // namespace
