// The encode driver, the added-token vocabulary and decode on small files
// with a whole-piece model and no other component, where every id can be
// worked out by hand from the reference's rules.
#include "pipeline/tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A load error is recorded as a test failure and a null pointer comes back, so a caller has to
// check with ASSERT_NE before it dereferences the result.
std::unique_ptr<tokenizer::Tokenizer> load(const std::string& json) {
  auto loaded = tokenizer::load_text(json);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : std::string(loaded.error().render()));
  return loaded.ok() ? std::move(loaded).value() : nullptr;
}

// Each token is written with id 0, yet the tests expect ids such as 4, 5 and 6, so they do not
// rest on the id in the file. The content is pasted in as it stands and has to be valid inside a
// JSON string already.
std::string added(std::string_view content, std::string_view flags) {
  return "{\"id\": 0, \"content\": \"" + std::string(content) + "\", " + std::string(flags) + "}";
}

// These are bare object members with no comma at either end, because added() puts them between the
// content and the closing brace.
constexpr std::string_view kPlain =
    "\"single_word\": false, \"lstrip\": false, \"rstrip\": false, \"normalized\": false, \"special\": true";

// `more` is further top-level members, each followed by a comma.
std::string file_with(const std::vector<std::string>& tokens, std::string_view more = "") {
  std::string json = R"({"version": "1.0", "added_tokens": [)";
  // The separator goes before every token but the first, so an empty list still gives a valid
  // `[]`.
  for (std::size_t i = 0; i < tokens.size(); ++i) json += (i ? ", " : "") + tokens[i];
  json += "], ";
  json += more;
  // The vocabulary fills ids 0 to 4, which is why an added token that the model does not know
  // starts at 5. A piece outside the vocabulary becomes "?", id 0.
  json += R"("model": {"type": "WordPiece", "unk_token": "?", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100, "vocab": {"?": 0, "a": 1, "b": 2, " ": 3, "[X]": 4}}})";
  return json;
}

// A null `pair` encodes a single sequence. The stop flag is local and stays false, so no call made
// through here is asked to stop early.
std::vector<std::uint32_t> encode(const tokenizer::Tokenizer& tok, std::string_view text,
                                  const std::string_view* pair = nullptr) {
  std::atomic<bool> stop{false};
  std::vector<std::uint32_t> ids;
  const runeforge::Status status = tokenizer::encode(tok, text, pair, {}, stop, ids);
  EXPECT_TRUE(status.ok());
  return ids;
}

// "[X]" is in the model's vocabulary and keeps 4. The second "<s>" takes no id of its own, so
// "</s>" follows at 6 rather than 7, and the size with added tokens is 5 + 2 = 7.
TEST(AddedTokenIds, ModelIdsReusedOthersNumberedFromVocabSize) {
  const auto tok = load(file_with({added("[X]", kPlain), added("<s>", kPlain), added("<s>", kPlain), added("</s>", kPlain)}));
  ASSERT_NE(tok, nullptr);
  EXPECT_EQ(tokenizer::token_to_id(*tok, "[X]"), 4u);
  EXPECT_EQ(tokenizer::token_to_id(*tok, "<s>"), 5u);
  EXPECT_EQ(tokenizer::token_to_id(*tok, "</s>"), 6u);
  EXPECT_EQ(tokenizer::id_to_token(*tok, 6), "</s>");
  EXPECT_EQ(tokenizer::vocab_size(*tok, false), 5u);
  EXPECT_EQ(tokenizer::vocab_size(*tok, true), 7u);
}

struct Case {
  const char* name;
  std::string_view flags;
  std::string_view text;
  std::vector<std::uint32_t> ids;
};

// The model is whole-piece: a stretch between added tokens is one id (0 when
// it is no token). <m> has id 5.
TEST(AddedTokenFlags, AsTheReferenceAppliesThem) {
  // With lstrip the match takes both spaces before <m>, leaving "a" (1) and " b", which is no
  // token (0). With rstrip it takes the space and the ideographic space after it, leaving "a " (0)
  // and "b" (2). In "a<m>" the single-word token touches a letter, so the whole text stays one
  // unknown piece.
  const Case cases[] = {
      {"leftmost", kPlain, "a<m>b", {1, 5, 2}},
      {"adjacent", kPlain, "<m><m>", {5, 5}},
      {"lstrip", R"("single_word": false, "lstrip": true, "rstrip": false, "normalized": false, "special": true)",
       "a  <m> b", {1, 5, 0}},
      {"rstrip", R"("single_word": false, "lstrip": false, "rstrip": true, "normalized": false, "special": true)",
       "a <m> \u3000b", {0, 5, 2}},
      {"single word refused inside a word",
       R"("single_word": true, "lstrip": false, "rstrip": false, "normalized": false, "special": true)", "a<m>", {0}},
      {"single word alone",
       R"("single_word": true, "lstrip": false, "rstrip": false, "normalized": false, "special": true)", " <m> ",
       {3, 5, 3}},
  };
  for (const Case& c : cases) {
    const auto tok = load(file_with({added("<m>", c.flags)}));
    ASSERT_NE(tok, nullptr) << c.name;
    EXPECT_EQ(encode(*tok, c.text), c.ids) << c.name;
  }
}

TEST(Decode, AddedTokensAndSkippingSpecials) {
  const auto tok = load(file_with({added("<m>", kPlain)}));
  ASSERT_NE(tok, nullptr);
  // No token has id 99, and neither expected text shows a trace of it. The pieces are joined by
  // one space, and skipping specials drops <m> together with its separator.
  const std::vector<std::uint32_t> ids = {1, 5, 2, 99};
  auto all = tokenizer::decode(*tok, ids, false);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(), "a <m> b");
  auto skipped = tokenizer::decode(*tok, ids, true);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped.value(), "a b");
}

TEST(EncodeBatch, InOrderOnManyThreads) {
  const auto tok = load(file_with({added("<m>", kPlain)}));
  ASSERT_NE(tok, nullptr);
  std::vector<std::string> storage;
  // The texts run "", "a<m>b", "aa", "<m>b" and so on, so empty texts, unknown pieces and added
  // tokens all fall among the slices handed to the threads.
  for (int i = 0; i < 1000; ++i) storage.push_back(std::string(i % 3, 'a') + (i % 2 ? "<m>b" : ""));
  std::vector<std::string_view> texts(storage.begin(), storage.end());
  std::atomic<bool> stop{false};
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> offsets;
  ASSERT_TRUE(tokenizer::encode_batch(*tok, texts, {}, 7, stop, ids, offsets).ok());
  // The extra offset closes the last text: text i owns the ids from offsets[i] up to offsets[i +
  // 1], and an empty text has two equal offsets.
  ASSERT_EQ(offsets.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::uint32_t> one(ids.begin() + offsets[i], ids.begin() + offsets[i + 1]);
    EXPECT_EQ(one, encode(*tok, texts[i])) << i;
  }
  // The flag is already true when the call starts, and the batch must then report an interruption,
  // not succeed with fewer ids.
  stop = true;
  const runeforge::Status status = tokenizer::encode_batch(*tok, texts, {}, 3, stop, ids, offsets);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(tokenizer::is_interruption(status.error()));
}

// Pairs, some texts without one, with the post-processor's ids around and
// between the sequences: each text as encode gives it, on any thread count.
TEST(EncodeBatch, PairsInOrderOnManyThreads) {
  const auto tok = load(file_with({added("<m>", kPlain)},
                                  R"("post_processor": {"type": "BertProcessing", "sep": ["[X]", 4], "cls": ["<m>", 5]}, )"));
  ASSERT_NE(tok, nullptr);
  std::vector<std::string> storage;
  for (int i = 0; i < 2000; ++i) storage.push_back(std::string(i % 4, 'a') + (i % 3 ? "<m>b" : ""));
  // The views point into `storage`, so they are taken only once it is full; growing it later could
  // move the strings and leave the views dangling.
  std::vector<std::string_view> texts;
  std::vector<std::optional<std::string_view>> pairs;
  for (std::size_t i = 0; i < storage.size(); ++i) {
    texts.push_back(storage[i]);
    // Every fifth text has no pair. Text 1 is paired with text 7, "aaa<m>b", so its ids are 5 for
    // cls, 1 5 2, 4 for sep, 0 5 2, and 4 again.
    pairs.push_back(i % 5 == 0 ? std::nullopt : std::optional<std::string_view>(storage[(i * 7) % storage.size()]));
  }
  for (const unsigned threads : {1u, 8u}) {
    std::atomic<bool> stop{false};
    std::vector<std::uint32_t> ids;
    std::vector<std::size_t> offsets;
    ASSERT_TRUE(tokenizer::encode_pair_batch(*tok, texts, pairs, {}, threads, stop, ids, offsets).ok());
    ASSERT_EQ(offsets.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::vector<std::uint32_t> one(ids.begin() + offsets[i], ids.begin() + offsets[i + 1]);
      EXPECT_EQ(one, encode(*tok, texts[i], pairs[i] ? &*pairs[i] : nullptr)) << threads << " threads, text " << i;
    }
    // "a<m>b" with "aaa<m>b" (no token: unknown).
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin() + offsets[1], ids.begin() + offsets[2]),
              (std::vector<std::uint32_t>{5, 1, 5, 2, 4, 0, 5, 2, 4}));
  }
}

TEST(Load, ErrorsSayWhy) {
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"{\"model\": {}", "definition file is not valid JSON: "},
      {"{\"model\": \"\xff\"}", "definition text is not valid UTF-8: invalid utf-8 sequence at byte 11"},
      {R"({"model": {}, "extra": 1})", "`extra`: unknown top-level key (line 1, column 24)"},
      {R"({"version": "3.0", "model": {}})", "`version`: unknown version (line 1, column 13)"},
      {R"({"role_to_token": {}, "model": {}})", "`role_to_token`: a key of the layout \"2.0\" only (line 1, column 19)"},
      {R"({"normalizer": []})", "`normalizer`: expected an object or null, found an array (line 1, column 16)"},
      {R"({"added_tokens": [{"id": 1, "content": "x"}], "model": {"type": "WordPiece", "unk_token": "?",)"
       R"( "continuing_subword_prefix": "##", "max_input_chars_per_word": 100, "vocab": {"?": 0}}})",
       "`added_tokens[0]`: an added token needs `single_word` (line 1, column 19)"},
      {R"({"pre_tokenizer": {"type": "ByteLevel"}, "model": {"type": "WordPiece"}})",
       "`pre_tokenizer`: a `ByteLevel` pre-tokenizer needs a BPE model (line 1, column 19)"},
  };
  for (const auto& c : cases) {
    auto loaded = tokenizer::load_text(c.json);
    ASSERT_FALSE(loaded.ok()) << c.json;
    // Only the start of the message is compared, so the first case leaves open what the JSON
    // parser says after the colon. Columns count from 1 and point at the value: in the `extra`
    // case the 1 is character 24. The byte position in the UTF-8 case counts from 0.
    EXPECT_EQ(std::string(loaded.error().render()).substr(0, c.message.size()), c.message) << c.json;
  }
  // A name that is no UTF-8 opens like any other.
  const std::string odd_name = testing::TempDir() + "definition-\xff\xfe.json";
  {
    // The inner block closes the stream, so the text is on disk before load_file opens it.
    std::ofstream out(odd_name, std::ios::binary);
    out << file_with({});
  }
  EXPECT_TRUE(tokenizer::load_file(odd_name).ok());
  std::remove(odd_name.c_str());
  auto missing = tokenizer::load_file("/nonexistent/\xff.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().render(), "failed to read file `/nonexistent/\xff.json`: No such file or directory");
}

}  // namespace
