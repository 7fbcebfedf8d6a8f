/*
 * Takes decoder definitions written as JSON through parsing, decoder reading and token decoding,
 * and checks the text or the error that comes out. The local decode helper does the first two
 * steps for most tests, and decode_tokens then applies the resulting decoder to a token list.
 * Exact texts sit in one table that feeds a parameterized test. Separate tests cover bounds that
 * fail only once tokens are known, definitions refused on reading, and the defaults and version
 * rule of the older layout.
 */
#include "pipeline/decoders/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/refusals.h"

namespace {

// Expected texts are the reference decoders' answers for the same decoder and tokens.
struct Case {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* decoder;  // the file's `decoder` value
  // A hex escape takes in every hex digit that follows it, so literals are split before letters
  // such as `a` or `f`: "\xc4\xa0""friend" is a two-byte character and then the word.
  std::vector<std::string> tokens;
  std::string text;
};

// Reads the text as a document whose root is the decoder value itself, so error paths start at the
// decoder and no `version` is given. The parsed document dies on return, so the decoder handed
// back must not refer into it.
runeforge::Result<decoders::Decoder> decode(const std::string& json) {
  auto document = definition::parse_json_document(json);
  EXPECT_TRUE(document.ok()) << json;
  return decoders::decode_decoder(document.value(), document.value().root);
}

// Some rows traced. CTC collapses neighbouring repeats before it drops the pad, so `l l <pad> l`
// leaves two l's. Strip with start 2 and stop 1 turns HHHey into Hey, HHaHH into aH and xHHH into
// xHH. ByteFallback gives an ill-formed run one U+FFFD per byte, so E5 8F before `b` gives two,
// while ByteLevel gives the cut-short E2 82 just one. An empty BPE suffix matches around every
// character: `ab` becomes " a b ", the empty token " ", and the last token has its matches
// removed.
const Case kCases[] = {
    {"wordpiece_joins_prefixed", R"({"type": "WordPiece", "prefix": "##", "cleanup": false})",
     {"##uelo", "Ara", "##\xc3\xbaj", "##o", "No", "##guera"},
     "##uelo Ara\xc3\xbajo Noguera"},
    {"wordpiece_cleanup", R"({"type": "WordPiece", "prefix": "##", "cleanup": true})",
     {"i", "do", "not", "think", "it", "'", "s", "fine", "n't", "'m", "'ve", "'re", ",", ".", "?", "!"},
     "i do not think it ' s finen't'm've're,.?!"},
    {"wordpiece_empty_prefix", R"({"type": "WordPiece", "prefix": "", "cleanup": true})",
     {"a", "b", " .", "c"},
     "ab.c"},
    {"byte_level_alphabet", R"({"type": "ByteLevel"})",
     {"Hello", "\xc4\xa0my", "\xc4\xa0""friend", ",", "\xc4\xa0how\xc4\x8a", "\xc4\x89!"},
     "Hello my friend, how\x0a\x09!"},
    {"byte_level_foreign_token_kept", R"({"type": "ByteLevel"})",
     {"\xc4\xa0""dear", "\xc4\xa0", "[PA D]", "\xc4\x80\xc5\x84"},
     " dear [PA D]\xc4\x80\xc5\x84"},
    {"byte_level_ill_formed", R"({"type": "ByteLevel"})",
     {"\xc3\xa2\xc4\xa4", "a", "\xc3\xad\xc5\x82\xc4\xa2", "\xc3\x80\xc4\xa2", "\xc3\xa2\xc4\xa4\xc2\xac", "\xc3\xb0\xc5\x81\xc4\xba", "\xc3\xb5\xc3\xbf", "\xc3\xa0\xc4\xa2", "\xc3\xb0\xc5\x81\xc4\xba\xc4\xa2"},
     "\xef\xbf\xbd""a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80"},
    {"byte_fallback_runs", R"({"type": "ByteFallback"})",
     {"<0xE5>", "<0x8f>", "<0xab>", "a", "<0xE5>", "<0x8f>", "b", "<0xC3>"},
     "\xe5\x8f\xab""a\xef\xbf\xbd\xef\xbf\xbd""b\xef\xbf\xbd"},
    {"byte_fallback_spellings", R"({"type": "ByteFallback"})",
     {"<0x+A>", "<0x++>", "<0x0>", "<0xff>", "<0xG0>", "<0x61>", "<0x-1>"},
     "\x0a<0x++><0x0>\xef\xbf\xbd<0xG0>a<0x-1>"},
    {"metaspace_always_drops_all_in_first", R"({"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "always"})",
     {"\xe2\x96\x81""a\xe2\x96\x81""b", "\xe2\x96\x81""c\xe2\x96\x81", "d"},
     "ab c d"},
    {"metaspace_first", R"({"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first"})",
     {"a\xe2\x96\x81", "\xe2\x96\x81""b"},
     "a b"},
    {"metaspace_never", R"({"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "never"})",
     {"\xe2\x96\x81Hey", "\xe2\x96\x81""friend!"},
     " Hey friend!"},
    {"strip_bounded", R"({"type": "Strip", "content": "H", "start": 2, "stop": 1})",
     {"HHHey", "HHaHH", "aH", "xHHH"},
     "HeyaHaxHH"},
    {"strip_wide_character", R"({"type": "Strip", "content": "\u00e9", "start": 1, "stop": 1})",
     {"\xc3\xa9""a\xc3\xa9", "\xc3\xa9\xc3\xa9"},
     "a"},
    {"replace_leftmost_non_overlapping", R"({"type": "Replace", "pattern": {"String": "aa"}, "content": "X"})",
     {"aaa", "aaaa", "", "ba"},
     "XaXXba"},
    {"replace_empty_pattern_matches_nothing", R"({"type": "Replace", "pattern": {"String": ""}, "content": "X"})",
     {"ab", ""},
     "ab"},
    {"replace_regex_older_layout", R"({"type": "Replace", "pattern": {"Regex": " +"}, "content": "_"})",
     {"a  b", " ", "c"},
     "a_b_c"},
    {"replace_regex_empty_matches", R"({"type": "Replace", "pattern": {"Regex": {"pattern": "x?", "syntax": "fancy_regex"}}, "content": "-"})",
     {"ab", "", "x\xc3\xa9"},
     "-a-b--\xc3\xa9-"},
    {"bpe_suffix", R"({"type": "BPEDecoder", "suffix": "</w>"})",
     {"hel", "lo</w>", "wor", "ld</w>"},
     "hello world"},
    {"bpe_empty_suffix", R"({"type": "BPEDecoder", "suffix": ""})",
     {"ab", "", "\xc3\xa9"},
     " a b  \xc3\xa9"},
    {"ctc_collapses_and_spaces", R"({"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|", "cleanup": true})",
     {"<pad>", "<pad>", "h", "e", "e", "l", "l", "<pad>", "l", "o", "o", "o", "<pad>", "<pad>", "|", "<pad>", "w", "o", "o", "o", "r", "<pad>", "<pad>", "l", "l", "d", "<pad>"},
     "hello world"},
    {"ctc_without_cleanup_keeps_delimiter", R"({"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|", "cleanup": false})",
     {"a", "a", "|", "b", "<pad>"},
     "a|b"},
    {"ctc_empty_delimiter", R"({"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "", "cleanup": true})",
     {"ab", "<pad>", "c"},
     " a b   c "},
    {"sequence_of_sentencepiece_steps", R"({"type": "Sequence", "decoders": [{"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "}, {"type": "ByteFallback"}, {"type": "Fuse"}, {"type": "Strip", "content": " ", "start": 1, "stop": 0}]})",
     {"\xe2\x96\x81Hello", "<0x21>", "\xe2\x96\x81", "<0xE2>", "<0x82>", "<0xAC>", "\xe2\x96\x81x"},
     "Hello! \xe2\x82\xac x"},
    {"empty_sequence_joins_without_spaces", R"({"type": "Sequence", "decoders": []})",
     {"a", "b"},
     "ab"},
    {"no_tokens", R"({"type": "WordPiece", "prefix": "##", "cleanup": true})",
     {},
     ""},
};

class DecoderCases : public testing::TestWithParam<Case> {};

// Each row goes through both stages. The ASSERTs end a row at the first stage that fails, with its
// message, before value() is asked of a failed result.
TEST_P(DecoderCases, TextOfTokens) {
  const Case& c = GetParam();
  auto decoder = decode(c.decoder);
  ASSERT_TRUE(decoder.ok()) << decoder.error().render();
  auto text = decoders::decode_tokens(decoder.value(), c.tokens);
  ASSERT_TRUE(text.ok()) << text.error().render();
  EXPECT_EQ(text.value(), c.text);
}

// The generator puts the row's name in place of gtest's running number, so a failure reads
// Steps/DecoderCases.TextOfTokens/strip_bounded and keeps its name when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Steps, DecoderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A Strip whose bounds run past a token made of its character alone has no
// text to give: an error, not a guess.
TEST(Decoder, StripPastTheTokenIsAnError) {
  // In the first row `ok` has no H to cut, but HHH is shorter than the stop bound of 5, and that
  // one token fails the whole call. In the second, 2 from the front and 2 from the back overlap in
  // three characters. In the third, even a stop of 1 is too much for an empty token. Bounds that
  // just meet are fine: the table's strip_wide_character row empties a two-character token with 1
  // and 1.
  const struct {
    const char* decoder;
    std::vector<std::string> tokens;
  } failing[] = {
      {R"({"type": "Strip", "content": "H", "start": 0, "stop": 5})", {"ok", "HHH"}},
      {R"({"type": "Strip", "content": "H", "start": 2, "stop": 2})", {"HHH"}},
      {R"({"type": "Strip", "content": "H", "start": 0, "stop": 1})", {""}},
  };
  for (const auto& c : failing) {
    auto decoder = decode(c.decoder);
    // Reading the definition succeeds, since the bounds can be judged only against a token.
    ASSERT_TRUE(decoder.ok());
    auto text = decoders::decode_tokens(decoder.value(), c.tokens);
    ASSERT_FALSE(text.ok()) << c.decoder;
    // Pins only that the message names the step, leaving the rest of its wording free.
    EXPECT_NE(text.error().render().find("Strip"), std::string::npos);
  }
}

// Each row pairs a definition with text its refusal must show. A missing member is reported at the
// object that lacks it, as `decoders[0]` without `cleanup`, and a member of the wrong kind at its
// own path, as `start` with 1.5. `add_prefix_space: false` is refused even without a written
// scheme, because the default "always" already contradicts it. The unclosed regex shows that
// patterns are compiled on reading, not at the first token.
TEST(Decoder, RefusesWhatItCannotRead) {
  refusals::expect_refusals(
      {
      {R"({"type": "Nope"})", "`type`: unknown decoder type \"Nope\""},
      {R"({"prefix": "##"})", "`(root)`: expected a decoder object with a `type`"},
      {R"({"type": "Sequence", "decoders": [{"type": "WordPiece", "prefix": "##"}]})",
       "`decoders[0]`: the WordPiece decoder needs `cleanup`, a boolean"},
      {R"({"type": "WordPiece", "prefix": null, "cleanup": true})", "needs `prefix`, a string"},
      {R"({"type": "Metaspace", "replacement": "ab"})", "`replacement`: expected exactly one character"},
      {R"({"type": "Metaspace", "replacement": "_", "add_prefix_space": false})",
       "`add_prefix_space`: `add_prefix_space: false` contradicts the prepend scheme \"always\""},
      {R"({"type": "Metaspace", "replacement": "_", "prepend_scheme": "sometimes"})", "expected a prepend scheme"},
      {R"({"type": "Strip", "content": "H", "start": 1.5, "stop": 0})", "`start`: the Strip decoder needs `start`"},
      {R"({"type": "Strip", "content": "H", "start": -1, "stop": 0})", "a whole number from 0 to 2^53"},
      {R"({"type": "Replace", "pattern": "a", "content": "b"})", "expected `String` or `Regex`"},
      {R"({"type": "Replace", "pattern": {"Regex": {"pattern": "a", "syntax": "pcre"}}, "content": "b"})",
       "`pattern.Regex`: expected a `Regex` object with a `pattern` string and a `syntax`"},
      {R"({"type": "Replace", "pattern": {"Regex": "("}, "content": "b"})", "regex `(`"},
      {R"({"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|"})", "needs `cleanup`"},
      },
      [](const auto& document, const auto& root) { return decoders::decode_decoder(document, root); });
}

// What the older spellings leave out: no prepend scheme is "always",
// `add_prefix_space: true` changes nothing, and a `decoders` list that is
// not there is an empty Sequence.
TEST(Decoder, DefaultsOfOlderSpellings) {
  const std::vector<std::string> tokens = {"_a_b", "_c"};
  for (const char* json : {R"({"type": "Metaspace", "replacement": "_", "add_prefix_space": true, "str_rep": "_"})",
                           R"({"type": "Metaspace", "replacement": "_", "prepend_scheme": null})"}) {
    auto decoder = decode(json);
    ASSERT_TRUE(decoder.ok()) << decoder.error().render();
    // Under "always" the first token loses both its replacement characters and gives `ab`, while
    // the second turns its own into a space and gives ` c`.
    EXPECT_EQ(decoders::decode_tokens(decoder.value(), tokens).value(), "ab c") << json;
  }
  auto sequence = decode(R"({"type": "Sequence"})");
  ASSERT_TRUE(sequence.ok());
  // With no steps the tokens are simply joined, so the underscores stay and no spaces appear.
  EXPECT_EQ(decoders::decode_tokens(sequence.value(), tokens).value(), "_a_b_c");
}

// A bare pattern string is the older layout's spelling; a file that says it
// has the newer one must spell the dialect.
TEST(Decoder, BarePatternOnlyInTheOlderLayout) {
  // The versions carry their own JSON quotes because they are pasted into the document as string
  // values.
  for (const char* version : {"\"1.0\"", "\"2.0\""}) {
    auto document = definition::parse_json_document(std::string(R"({"version": )") + version +
                                                    R"(, "decoder": {"type": "Replace", "pattern": {"Regex": "a"},
                                                    "content": "b"}})");
    ASSERT_TRUE(document.ok());
    // The decoder is a member here, not the root, so that the document can state a `version`. The
    // reader gets the whole document beside the value, which is how the version can decide whether
    // the bare pattern is accepted.
    auto decoder = decoders::decode_decoder(document.value(), *definition::find_member(document.value().root, "decoder"));
    // One comparison covers both outcomes: "1.0" must load and "2.0" must be refused.
    EXPECT_EQ(decoder.ok(), std::string(version) == "\"1.0\"") << version;
  }
}

}  // namespace
