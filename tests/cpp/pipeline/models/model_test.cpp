// Small models through decode_model and encode_piece, each with pieces and
// the ids the reference tokenizer gives for them (computed with it once and
// written down), chosen where a model's rules are easiest to get wrong:
// equal ranks, unknown atoms, byte fallback, affixes, fused unknowns.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/definition/json_value.h"
#include "pipeline/models/model.h"
#include "support/decoded_model.h"

namespace {

using Ids = std::vector<std::uint32_t>;

struct PieceCase {
  std::string piece;
  Ids ids;
};

struct ModelCase {
  const char* name;
  // A std::string because two of the definitions are joined at run time with the text of
  // byte_members or byte_entries.
  std::string definition;
  std::vector<PieceCase> pieces;
};

// `"<0x00>": first, ...` for all 256 bytes (as object members), or
// `["<0x00>", score], ...` (as list entries).
std::string byte_members(unsigned first) {
  std::string text;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char member[32];
    // The leading comma means that the text has to follow a member already written. With a first
    // id of 4, byte 0xC3 gets 4 + 195 = 199, the id expected for the first byte of é in the byte
    // fallback case. A member with a ten-digit id takes 22 characters and the closing zero, within
    // the 32.
    std::snprintf(member, sizeof member, ", \"<0x%02X>\": %u", byte, first + byte);
    text += member;
  }
  return text;
}

std::string byte_entries() {
  std::string text;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char entry[32];
    // List entries carry no id: their position is the id. Placed after two other entries, byte
    // 0x3F lands at 2 + 63 = 65, the id expected for "?".
    std::snprintf(entry, sizeof entry, ", [\"<0x%02X>\", -5.0]", byte);
    text += entry;
  }
  return text;
}

using model_support::decoded;

// The ids follow from each definition's own vocabulary and merge order. In the pairs case "abbb"
// first becomes "ab b b" by rank 0, then "ab bb" since "b b" ranks before "ab b", hence 2 and 4;
// merging strictly from the left would give "abb b" instead. With the affixes, "abab" starts as a,
// ##b, ##a, ##b</w>, and only the first two have a merge, giving 5, 2, 7.
std::vector<ModelCase> model_cases() {
  return {
      {"least rank leftmost first, short and long words",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "aa": 2, "ab": 3, "aaa": 4}, "merges": ["a a"]}})",
       {{"aaa", {2, 0}},
        {"aaaaa", {2, 2, 0}},
        {std::string(49, 'a'), [] { Ids ids(24, 2); ids.push_back(0); return ids; }()},
        {std::string(50, 'a'), Ids(25, 2)},
        {std::string(101, 'a'), [] { Ids ids(50, 2); ids.push_back(0); return ids; }()},
        {"ab" + std::string(60, 'a'), [] { Ids ids{0, 1}; ids.resize(32, 2); return ids; }()}}},
      {"merges as pairs",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "abb": 3, "bb": 4},
           "merges": [["a", "b"], ["b", "b"], ["ab", "b"]]}})",
       {{"abb", {3}},
        {"abbb", {2, 4}},
        {"babb", {1, 3}},
        {std::string(7, 'b') + "a" + std::string(60, 'b'),
         [] { Ids ids{4, 4, 4, 1, 2}; ids.resize(34, 4); ids.push_back(1); return ids; }()}}},
      {"unknown atoms dropped, their neighbours then adjacent",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]}})",
       {{"a?b", {2}}, {"??", {}}, {"a??b?", {2}}}},
      {"unknown atoms fused",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "<unk>": 3}, "merges": ["a b"],
           "unk_token": "<unk>", "fuse_unk": true, "dropout": 0.0}})",
       {{"a?b", {0, 3, 1}}, {"??", {3}}, {"a??b?", {0, 3, 1, 3}}, {std::string(60, '?') + "ab", {3, 2}}}},
      {"unknown atoms one by one",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "<unk>": 3}, "merges": ["a b"],
           "unk_token": "<unk>", "dropout": null}})",
       {{"a??b?", {0, 3, 3, 1, 3}}, {"??", {3, 3}}}},
      {"the unknown token merges like any other",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "<unk>": 2, "<unk>a": 3}, "merges": ["<unk> a"],
           "unk_token": "<unk>", "fuse_unk": true}})",
       {{"?a", {3}}, {"??ab", {3, 1}}, {"b?a", {1, 3}}}},
      {"byte fallback",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "<unk>": 3)" + byte_members(4) +
           R"(}, "merges": ["a b"], "unk_token": "<unk>", "byte_fallback": true}})",
       {{"a\u00e9b", {0, 199, 173, 1}}, {"\u4e2d", {232, 188, 177}}, {"a?", {0, 67}}}},
      {"continuing-subword prefix and end-of-word suffix",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "##a": 2, "##b": 3, "a##b": 4, "ab": 5, "b</w>": 6,
           "##b</w>": 7, "a</w>": 8, "##a</w>": 9, "ab</w>": 10}, "merges": ["a ##b</w>", "a ##b"],
           "continuing_subword_prefix": "##", "end_of_word_suffix": "</w>"}})",
       {{"ab", {10}}, {"a", {8}}, {"b", {6}}, {"ba", {1, 9}}, {"abab", {5, 2, 7}}}},
      {"ignore_merges: an entry is its own id",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "ab": 3, "bc": 4, "abc": 5},
           "merges": ["b c", "a b"], "ignore_merges": true}})",
       {{"abc", {5}}, {"abcabc", {0, 4, 0, 4}}}},
      {"without it, an entry the merges never reach is merged",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "ab": 3, "bc": 4, "abc": 5},
           "merges": ["b c", "a b"]}})",
       {{"abc", {0, 4}}, {"abcabc", {0, 4, 0, 4}}}},
      {"byte level: bytes as atoms, unknown bytes",
       R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "Ġ": 2, "Ġa": 3, "ab": 4, "Ã": 5, "©": 6, "Ã©": 7,
           "<unk>": 8}, "merges": ["Ġ a", "a b", "Ã ©"], "unk_token": "<unk>"},
           "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": false, "use_regex": false}})",
       {{" a", {3}}, {" ab", {3, 1}}, {"a\u00e9", {0, 7}}, {"a\u4e2db", {0, 8, 8, 8, 1}}}},
      {"WordPiece with a character limit",
       R"({"model": {"vocab": {"[UNK]": 0, "a": 1, "##b": 2, "ab": 3, "##a": 4}, "unk_token": "[UNK]",
           "continuing_subword_prefix": "##", "max_input_chars_per_word": 5}})",
       {{"ab", {3}}, {"abab", {3, 4, 2}}, {"abababa", {0}}, {"ac", {0}}, {"b", {0}}}},
      {"WordPiece without a limit",
       R"({"model": {"vocab": {"[UNK]": 0, "a": 1, "##a": 2}, "unk_token": "[UNK]",
           "continuing_subword_prefix": "##", "max_input_chars_per_word": null}})",
       {{std::string(12, 'a'), [] { Ids ids{1}; ids.resize(12, 2); return ids; }()}}},
      {"Unigram: best path, unknown characters fused (with the unknown token's own text)",
       R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["b", -2.0], ["ab", -2.5], ["xy", -50.0]], "unk_id": 0}})",
       {{"ab", {3}}, {"aab", {1, 3}}, {"axyb", {1, 4, 2}}, {"xy", {4}}, {"a??b", {1, 0, 2}}, {"<unk>?", {0}}}},
      {"WordLevel: a whole entry or the unknown token",
       R"({"model": {"type": "WordLevel", "vocab": {"a": 0, "<unk>": 1, "ab": 2}, "unk_token": "<unk>"}})",
       {{"a", {0}}, {"ab", {2}}, {"abc", {1}}, {"<unk>", {1}}}},
      {"Unigram byte fallback",
       R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.0])" + byte_entries() +
           R"(], "unk_id": 0, "byte_fallback": true}})",
       {{"a\u00e9a", {1, 197, 171, 1}}, {"?", {65}}}},
      {"Unigram byte fallback only where every byte has its token",
       R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["<0x3F>", -5.0]], "unk_id": 0, "byte_fallback": true}})",
       {{"a?a", {1, 2, 1}}, {"a\u00e9", {1, 0}}}},
  };
}

TEST(ModelTest, PiecesGiveTheReferenceIds) {
  for (const ModelCase& c : model_cases()) {
    const models::Model model = decoded(c.definition);
    // The pieces of one case share a Scratch, so a piece runs on whatever the earlier ones left in
    // it; the next case has another model and starts afresh.
    models::Scratch scratch;
    for (const PieceCase& p : c.pieces) {
      // encode_piece appends to what the vector holds, so each piece needs an empty one to be
      // compared alone.
      Ids ids;
      ASSERT_TRUE(models::encode_piece(model, p.piece, scratch, ids).ok()) << c.name << ": " << p.piece;
      EXPECT_EQ(ids, p.ids) << c.name << ": `" << p.piece << "`";
    }
  }
}

struct ErrorCase {
  const char* definition;
  const char* message;  // a part of the error's text
};

TEST(ModelTest, BadModelsAreRefusedNamingWhere) {
  // The path in backquotes pins the place, the rest the reason. A merge has its parts checked
  // before its result: with only "a" in the vocabulary, "a b" is refused for "b", and once "b" is
  // there, for "ab". Rows without a type leave the kind to the other members, so a list as vocab
  // is taken for Unigram.
  const ErrorCase cases[] = {
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [], "cache_capacity": 10}})",
       "`model.cache_capacity`: a BPE model has an option this tokenizer does not support: `cache_capacity`"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [], "dropout": 0.1}})", "`model.dropout`: BPE dropout"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]}})",
       "`model.merges[0]`: merge token `b` is not in the vocabulary"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1}, "merges": ["a b"]}})",
       "`model.merges[0]`: merge token `ab` is not in the vocabulary"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b c"]}})",
       "`model.merges[0]`: a merge written as a string must be two tokens"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": [["a"]]}})",
       "`model.merges[0]`: a merge must be"},
      {R"({"model": {"vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"], "continuing_subword_prefix": "##"}})",
       "does not start with the continuing subword prefix `##`"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [], "unk_token": "<unk>"}})",
       "`model.unk_token`: unk token `<unk>` is not in the vocabulary"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0, "<unk>": 1}, "merges": [], "unk_token": "<0x00>"},
           "pre_tokenizer": {"type": "ByteLevel"}})",
       "unk token `<0x00>` is not in the vocabulary"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0, "<0x41>": 1}, "merges": [], "byte_fallback": true}})",
       "`model.byte_fallback`: byte_fallback needs a <0xNN> token for every byte; missing: 00 01"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 1.5}, "merges": []}})",
       "`model.vocab.a`: a vocabulary id must be an integer"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [], "fuse_unk": "yes"}})",
       "`model.fuse_unk`: expected a boolean or null, found a string"},
      {R"({"model": {"vocab": {"a": 0}, "unk_token": "[UNK]", "continuing_subword_prefix": "##"}})",
       "`model`: a WordPiece model needs `max_input_chars_per_word`"},
      {R"({"model": {"vocab": {"": 0}, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
           "max_input_chars_per_word": 100}})",
       "`model.vocab`: a WordPiece vocabulary needs a token that is not empty"},
      {R"({"model": {"type": "Unigram", "vocab": {"a": 0}}})", "`model.vocab`: a Unigram model needs a `vocab` array"},
      {R"({"model": {"vocab": [["a", 0.0], ["b"]]}})", "`model.vocab[1]`: a Unigram vocabulary entry must be"},
      {R"({"model": {"vocab": [["a", 0.0]], "unk_id": 1}})", "`model.unk_id`: `unk_id` is past the end"},
      {R"({"model": {"vocab": {"a": 0}}})", "`model`: a WordLevel model needs a string `unk_token`"},
      {R"({"model": {"type": "Char", "vocab": {"a": 0}}})", "`model.type`: model type `Char` is not supported"},
      {R"({"model": {"type": "BPE", "files": "vocab.json"}})", "`model.files`: a model whose vocabulary is a file"},
      {R"({"model": {"vocab": [["a", 0.0]]}, "pre_tokenizer": {"type": "Sequence", "pretokenizers":
           [{"type": "ByteLevel"}]}})",
       "`pre_tokenizer.pretokenizers[0]`: a ByteLevel pre-tokenizer needs a BPE model, found Unigram"},
  };
  for (const ErrorCase& c : cases) {
    // Parsing must succeed, so that the refusal tested comes from decode_model and is not a syntax
    // error.
    auto document = definition::parse_json_document(c.definition);
    ASSERT_TRUE(document.ok()) << c.definition;
    // Each row above has a top-level "model" member, and a new row needs one too, since the found
    // pointer is dereferenced at once.
    auto model = models::decode_model(document.value(), *definition::find_member(document.value().root, "model"));
    ASSERT_FALSE(model.ok()) << c.definition;
    // A part of the message is enough, which keeps the rows short: the byte_fallback row names
    // only 00 and 01, though 255 byte tokens are missing there.
    EXPECT_NE(model.error().render().find(c.message), std::string_view::npos)
        << model.error().render() << "\n  wanted: " << c.message;
  }
}

// These models decode although they have no usable unknown token, while BPE refuses a missing one
// in the table above; here the failure waits for a piece that needs it. "aaa" is covered by known
// tokens in all three models, "aab" in none.
TEST(ModelTest, AnUnknownThatNeedsTheMissingUnkTokenFails) {
  const models::Model wordpiece = decoded(
      R"({"model": {"vocab": {"a": 0, "##a": 1}, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
          "max_input_chars_per_word": 3}})");
  const models::Model unigram = decoded(R"({"model": {"vocab": [["a", -1.0]]}})");
  const models::Model wordlevel = decoded(R"({"model": {"vocab": {"aaa": 0}, "unk_token": "<unk>"}})");
  models::Scratch scratch;
  // One Scratch serves all three models, so what "aaa" left behind for one must not decide the
  // answer for the next. The status is checked here, not the ids.
  for (const models::Model* model : {&wordpiece, &unigram, &wordlevel}) {
    Ids ids{7};
    EXPECT_TRUE(models::encode_piece(*model, "aaa", scratch, ids).ok());
    EXPECT_FALSE(models::encode_piece(*model, "aab", scratch, ids).ok());
    // Each character of "aaaa" has a token, so the failure comes from the limit of 3 characters,
    // past which the whole piece needs the unknown token.
    if (model == &wordpiece) EXPECT_FALSE(models::encode_piece(*model, "aaaa", scratch, ids).ok());
  }
}

TEST(ModelTest, VocabularyLookupsBothWays) {
  const models::Model bpe = decoded(
      R"({"model": {"vocab": {"Ġa": 0, "a": 1, "Ġ": 2, "<｜end｜>": 5}, "merges": ["Ġ a"]},
          "pre_tokenizer": {"type": "ByteLevel"}})");
  // Entries are counted, not ids up to the highest: 0, 1, 2 and 5 make 4, not 6.
  EXPECT_EQ(models::vocab_size(bpe), 4u);
  EXPECT_EQ(models::token_to_id(bpe, "Ġa"), 0u);
  // An entry written outside the alphabet is found by the bytes it names.
  EXPECT_EQ(models::token_to_id(bpe, "<｜end｜>"), std::nullopt);
  // Text comes back in the byte-level alphabet. The fullwidth bar is the bytes EF BD 9C, which
  // that alphabet writes as ï, ½ and ľ, so the token returned is not spelled as in the definition,
  // and the lookup above finds nothing for the definition's spelling.
  EXPECT_EQ(models::id_to_token(bpe, 5), "<ï½ľendï½ľ>");
  EXPECT_EQ(models::id_to_token(bpe, 3), std::nullopt);
  const models::Model unigram = decoded(R"({"model": {"vocab": [["a", -1.0], ["b", -2.0], ["a", -3.0]]}})");
  EXPECT_EQ(models::vocab_size(unigram), 3u);
  EXPECT_EQ(models::token_to_id(unigram, "a"), 2u);  // a repeated token keeps its later position
  // The earlier position still has its text, so for a repeated token the two lookups are not
  // inverses: id 0 gives "a", but "a" gives 2.
  EXPECT_EQ(models::id_to_token(unigram, 0), "a");
  EXPECT_EQ(models::id_to_token(unigram, 3), std::nullopt);
  // Sparse ids are indexed by a hash table, not a table up to the highest.
  const models::Model sparse = decoded(
      R"({"model": {"vocab": {"[UNK]": 0, "a": 4294967295}, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
          "max_input_chars_per_word": 10}})");
  // This is the largest 32-bit id: one more would wrap to 0, and a table indexed by id would need
  // 2^32 slots.
  EXPECT_EQ(models::id_to_token(sparse, 4294967295u), "a");
  EXPECT_EQ(models::id_to_token(sparse, 1), std::nullopt);
  EXPECT_EQ(models::token_to_id(sparse, "a"), 4294967295u);
}

}  // namespace

namespace {

// The word cache against no cache: a stream of pieces that repeat (of
// every length from 1 to past the cache's bounds, differing in one byte
// anywhere), through one Scratch shared by two models in turn, gives what a
// fresh Scratch gives each piece.
TEST(ModelTest, CachedPiecesGiveWhatFreshOnesGive) {
  const models::Model first = decoded(
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "aa": 3, "<unk>": 4}, "merges": ["a b", "a a"],
          "unk_token": "<unk>"}})");
  const models::Model second = decoded(R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["b", -2.0], ["ab", -1.5]],
          "unk_id": 0}})");
  std::vector<std::string> pool;
  unsigned state = 1;
  // A fixed seed and wrapping unsigned arithmetic give the same pieces on each run. The shift
  // drops the low 8 bits, which in a generator of this kind repeat after short cycles and would
  // show in the remainders taken below.
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  // 40 lengths with 6 variants make 240 pieces. Some are equal, since a single letter allows only
  // three, which does no harm: results are matched by position in the pool.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (int variant = 0; variant < 6; ++variant) {
      std::string piece;
      for (std::size_t i = 0; i < length; ++i) piece += "ab?"[next() % 3];
      pool.push_back(piece);
    }
  }
  const models::Model* models_in_turn[] = {&first, &second};
  std::vector<Ids> fresh[2];
  for (int m = 0; m < 2; ++m) {
    for (const std::string& piece : pool) {
      // A new Scratch for each piece leaves nothing from another piece to answer from, so these
      // ids can serve as the reference.
      models::Scratch cold;
      fresh[m].emplace_back();
      ASSERT_TRUE(models::encode_piece(*models_in_turn[m], piece, cold, fresh[m].back()).ok());
    }
  }
  models::Scratch shared;
  for (int round = 0; round < 20; ++round) {
    // Rounds 0, 3, 6 and so on run the Unigram model, the rest BPE. So BPE gets two rounds in a
    // row, where kept pieces can be reused, and then a switch, after which they must not be.
    const int m = round % 3 == 0 ? 1 : 0;
    // 500 draws from 240 pieces mean that at least 260 in a round repeat one already drawn.
    for (int step = 0; step < 500; ++step) {
      const std::size_t k = next() % pool.size();
      Ids cached;
      ASSERT_TRUE(models::encode_piece(*models_in_turn[m], pool[k], shared, cached).ok());
      // Ids left over from the other model would show up here: "b" is 1 under BPE and 2 under
      // Unigram.
      ASSERT_EQ(cached, fresh[m][k]) << pool[k];
    }
  }
}

}  // namespace
