// Pre-tokenizers read from a definition file and run on one segment: a table
// of the oracle's pieces for each component and layout, and the refusals.
#include "pipeline/pre-tokenizers/pre_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A whole file around `pre_tokenizer` (JSON text) with a BPE model, so that
// ByteLevel may be read.
std::string file_with(const std::string& pre_tokenizer, const std::string& version = "1.0") {
  // Both arguments are spliced in as they are: `version` lands between quotes, while
  // `pre_tokenizer` must be complete JSON, so `null` works as well as an object.
  return R"({"version": ")" + version + R"(", "pre_tokenizer": )" + pre_tokenizer +
         R"(, "model": {"type": "BPE", "vocab": {}, "merges": []}})";
}

// The decoder gets the document besides the member itself, since the answer can turn on other
// parts of the file, such as the model's type or the version. A file without the member is decoded
// as a default `JsonValue`.
runeforge::Result<pre_tokenizers::PreTokenizer> decode(const definition::JsonDocument& document) {
  static const definition::JsonValue null_value;
  const definition::JsonValue* value = definition::find_member(document.root, "pre_tokenizer");
  return pre_tokenizers::decode_pre_tokenizer(document, value ? *value : null_value);
}

// The pieces of `text`, appended after a piece `out` held already (which
// must stay as it was).
std::vector<std::string> pieces_of(const pre_tokenizers::PreTokenizer& pre_tokenizer, std::string_view text,
                                   bool at_input_start = true) {
  pre_tokenizers::Pieces pieces;
  pieces.bytes = "kept";
  // `ends` must agree with `bytes`: "kept" is a finished piece that stops at 4. New offsets count
  // from the front of the whole buffer, not of the new text.
  pieces.ends = {4};
  EXPECT_TRUE(pre_tokenizers::pre_tokenize(pre_tokenizer, text, at_input_start, pieces).ok());
  EXPECT_EQ(pieces.bytes.substr(0, 4), "kept");
  EXPECT_EQ(pieces.ends.front(), 4u);
  std::vector<std::string> out;
  std::uint32_t begin = 4;
  // Starts at 1 to pass over the seeded piece. After ▁a and ▁b are appended `ends` is 4, 8, 12,
  // which gives the slices [4, 8) and [8, 12).
  for (std::size_t i = 1; i < pieces.ends.size(); ++i) {
    out.push_back(pieces.bytes.substr(begin, pieces.ends[i] - begin));
    begin = pieces.ends[i];
  }
  EXPECT_EQ(begin, pieces.bytes.size());
  return out;
}

struct Case {
  const char* pre_tokenizer;
  const char* text;
  std::vector<std::string> pieces;  // the oracle's
};

// The String row finds `ab` at 1 and 4 in `aabbab x`; each match joins the text before it, giving
// `aab` and `bab`, and ` x` is left over. In the inverted Regex row `doing` and `?` are two
// matches side by side, which Contiguous joins. FixedLength counts characters and not bytes: `déf`
// is three characters in four bytes. In the first Metaspace row two spaces become two markers, and
// the cut before each leaves the first as a piece of its own.
const Case kCases[] = {
    {R"({"type": "BertPreTokenizer"})", "Hello, world! 日本", {"Hello", ",", "world", "!", "日本"}},
    {R"({"type": "Whitespace"})", "How are you doing?", {"How", "are", "you", "doing", "?"}},
    {R"({"type": "Punctuation", "behavior": "MergedWithNext"})", "a,b!!c", {"a", ",b", "!", "!c"}},
    {R"({"type": "Punctuation", "behavior": "Contiguous"})", "a,.b\u00BF\u00BF!c d", {"a", ",.", "b", "\u00BF\u00BF!", "c d"}},
    {R"({"type": "Digits", "individual_digits": false})", "ab123c4", {"ab", "123", "c", "4"}},
    {R"({"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": true})", "Hey  you all",
     {"▁Hey", "▁", "▁you", "▁all"}},
    {R"({"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"},
        {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true}]})",
     "Hey\tyou  ▁all", {"▁Hey", "▁you", "▁all"}},
    {R"({"type": "Split", "pattern": {"Regex": "\\w+|[^\\w\\s]+"}, "behavior": "Contiguous", "invert": true})",
     "How are you doing?", {"How", " ", "are", " ", "you", " ", "doing?"}},
    {R"({"type": "Split", "pattern": {"String": "ab"}, "behavior": "MergedWithPrevious"})", "aabbab x",
     {"aab", "bab", " x"}},
    {R"({"type": "FixedLength", "length": 3})", "abcdéfgh", {"abc", "déf", "gh"}},
    // ByteLevel cuts raw text: its byte spelling is the model's.
    {R"({"type": "ByteLevel", "add_prefix_space": true})", "Hi  there\n", {" Hi", " ", " there", "\n"}},
    {R"({"type": "Sequence", "pretokenizers": [{"type": "Digits", "individual_digits": true},
        {"type": "ByteLevel", "use_regex": false}]})",
     "a 12", {"a ", "1", "2"}},
    {R"({"type": "Sequence", "pretokenizers": [{"type": "Digits", "individual_digits": true},
        {"type": "ByteLevel"}]})",
     "ab12 cd's", {"ab", "1", "2", " cd", "'s"}},
    // Kana join Han; spaces and code points Unicode 9.0 leaves unassigned
    // (U+20BF) stay with the run before them and are dropped before the
    // first; U+061C is Common in 9.0; Inherited is a script of its own.
    {R"({"type": "UnicodeScripts"})", "どこで生れ。Yes", {"どこで生れ", "。", "Yes"}},
    {R"({"type": "UnicodeScripts"})", "  Apples are りんご 林檎 ", {"Apples are ", "りんご 林檎 "}},
    {R"({"type": "UnicodeScripts"})", "a\u20bf1", {"a\u20bf", "1"}},
    {R"({"type": "UnicodeScripts"})", " \u20bf ", {}},
    {R"({"type": "UnicodeScripts"})", "\u0627\u061c\u0628", {"\u0627", "\u061c", "\u0628"}},
    {R"({"type": "UnicodeScripts"})", "e\u0301x\tb", {"e", "\u0301", "x", "\t", "b"}},
    {R"({"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"}, {"type": "UnicodeScripts"}]})",
     "Hello世界 ok", {"Hello", "世界", "ok"}},
    {R"(null)", "a b", {"a b"}},
    {R"({"type": "Sequence", "pretokenizers": []})", "a b", {"a b"}},
};

TEST(PreTokenizer, PiecesAsTheOracle) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pre_tokenizer);
    auto document = definition::parse_json_document(file_with(c.pre_tokenizer));
    ASSERT_TRUE(document.ok()) << document.error().render();
    auto pre_tokenizer = decode(document.value());
    ASSERT_TRUE(pre_tokenizer.ok()) << pre_tokenizer.error().render();
    EXPECT_EQ(pieces_of(pre_tokenizer.value(), c.text), c.pieces);
    // An empty segment gives no piece at all, even from rows that put a marker or a space in front
    // of their text.
    EXPECT_TRUE(pieces_of(pre_tokenizer.value(), "").empty());
  }
}

TEST(PreTokenizer, FirstSchemeMarksOnlyTheStartOfTheInput) {
  auto document = definition::parse_json_document(
      file_with(R"({"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first"})"));
  ASSERT_TRUE(document.ok());
  auto pre_tokenizer = decode(document.value());
  ASSERT_TRUE(pre_tokenizer.ok());
  EXPECT_EQ(pieces_of(pre_tokenizer.value(), "a b", true), (std::vector<std::string>{"▁a", "▁b"}));
  // Away from the start of the input only the prepended marker goes; the space inside the text
  // still becomes one.
  EXPECT_EQ(pieces_of(pre_tokenizer.value(), "a b", false), (std::vector<std::string>{"a", "▁b"}));
}

// The `pre_tokenizer` member here is a plain Split, which would find no ▁ in `a b`. The markers in
// the result come from `piece_normalizer`, so this holds only if decoding reads that member too.
TEST(PreTokenizer, NewerLayoutKeepsMarkerAndByteSpellingOutside) {
  auto document = definition::parse_json_document(R"({"version": "2.0",
      "piece_normalizer": {"type": "Metaspace", "replacement": "▁", "prepend": "always", "whitespace_match": "only_space"},
      "pre_tokenizer": {"type": "Split", "pattern": {"String": "▁"}, "behavior": "MergedWithNext"},
      "model": {"type": "BPE", "byte_level": false, "vocab": {}, "merges": []}})");
  ASSERT_TRUE(document.ok());
  auto pre_tokenizer = decode(document.value());
  ASSERT_TRUE(pre_tokenizer.ok()) << pre_tokenizer.error().render();
  EXPECT_EQ(pieces_of(pre_tokenizer.value(), "a b"), (std::vector<std::string>{"▁a", "▁b"}));
}

TEST(PreTokenizer, RefusesWhatItCannotReadExactly) {
  struct Refused {
    const char* json;
    const char* reason;
    // Rows that leave this out get 1.0. The last sets 2.0, where ByteLevel is refused in favour of
    // the model's `byte_level`, though the table of pieces accepts it under 1.0.
    const char* version = "1.0";
  };
  // Some rows refuse a combination whose parts are accepted elsewhere: an empty Sequence is fine
  // by itself but not inside another, and ByteLevel may add a prefix space when it stands alone
  // but not ahead of Digits.
  const Refused kRefused[] = {
      {R"({"type": "NoSuchThing"})", "NoSuchThing"},
      {R"({"type": "Split", "pattern": {"Regex": "(?i)\\p{L}"}})", "case folding"},
      {R"({"type": "Split", "pattern": {"Regex": "a"}, "behavior": "Sideways"})", "behavior"},
      {R"({"type": "Metaspace", "replacement": "ab"})", "exactly one character"},
      {R"({"type": "Metaspace", "replacement": "▁", "add_prefix_space": false})", "prepend_scheme"},
      {R"({"type": "Sequence", "pretokenizers": [{"type": "Sequence", "pretokenizers": []}]})", "Nesting"},
      {R"({"type": "Sequence", "pretokenizers": [{"type": "ByteLevel", "add_prefix_space": true},
          {"type": "Digits"}]})", "add_prefix_space"},
      {R"({"type": "Split", "pattern": {"String": ""}})", "empty"},
      {R"({"type": "ByteLevel"})", "`\"byte_level\": true` instead", "2.0"},
  };
  for (const auto& [json, reason, version] : kRefused) {
    SCOPED_TRACE(json);
    auto document = definition::parse_json_document(file_with(json, version));
    // The JSON itself must parse, so that the refusal checked below is the decoder's.
    ASSERT_TRUE(document.ok());
    auto pre_tokenizer = decode(document.value());
    ASSERT_FALSE(pre_tokenizer.ok());
    // `reason` is only a fragment, so the wording around it may change; the message must also name
    // the member at fault, which the next check looks for.
    EXPECT_NE(pre_tokenizer.error().render().find(reason), std::string_view::npos) << pre_tokenizer.error().render();
    EXPECT_NE(pre_tokenizer.error().render().find("pre_tokenizer"), std::string_view::npos);
  }
}

TEST(PreTokenizer, ByteLevelNeedsBpe) {
  // `file_with` always writes a BPE model, so this file is spelled out to pair ByteLevel with
  // WordPiece.
  auto document = definition::parse_json_document(
      R"({"pre_tokenizer": {"type": "ByteLevel"}, "model": {"type": "WordPiece", "vocab": {}}})");
  ASSERT_TRUE(document.ok());
  EXPECT_FALSE(decode(document.value()).ok());
}

}  // namespace
