// Decoding of definition files: the schema's shapes, its faults and their
// positions, nesting, and the JSON corpus carried in a skipped value.
#include "vocab-ir/hf_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json_corpus.h"
#include "support/test_files.h"

namespace {

using runeforge::ErrorShape;
using runeforge::Facility;
using vocab_ir::HfModel;
using vocab_ir::parse_tokenizer_json;
using namespace std::string_literals;

// The quotes keep an empty string visible in a dump: a prefix of '' is present, while an absent
// one prints nothing.
std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

std::string shortest(float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// One line per model, absent optional fields left out, the vocab sorted.
std::string dump(const HfModel& model) {
  std::string out = "type=" + model.type + " vocab={";
  // The copy sorts the tokens, so the expected strings don't depend on the order in which the
  // vocab iterates.
  const std::map<std::string, std::uint32_t> vocab(model.vocab.begin(), model.vocab.end());
  for (const auto& [token, id] : vocab) out += token + ":" + std::to_string(id) + ",";
  out += "}";
  // Tests for presence and not for content: an empty list in the file prints "merges=[]", while
  // null or a missing key prints nothing.
  if (model.merges) {
    out += " merges=[";
    for (const vocab_ir::HfMergeItem& item : *model.merges) {
      // A rule written as one string is shown whole, because decoding does not split it at the
      // space. The pair form prints in parentheses, so a dump tells which form the file used.
      if (const auto* joined = std::get_if<vocab_ir::JoinedMerge>(&item)) out += in_quotes(joined->text) + ",";
      if (const auto* pair = std::get_if<vocab_ir::PairMerge>(&item)) {
        out += "(" + in_quotes(pair->first) + " " + in_quotes(pair->second) + "),";
      }
    }
    out += "]";
  }
  if (model.vocab_scores) {
    out += " scores=[";
    // Scores keep the order of the file and their repeats, and a token need not be in the vocab:
    // a:1, a:2 and b:3 all survive beside a vocab that has only "a".
    for (const auto& [token, score] : *model.vocab_scores) out += std::string(token) + ":" + shortest(score) + ",";
    out += "]";
  }
  if (model.continuing_subword_prefix) out += " prefix=" + in_quotes(*model.continuing_subword_prefix);
  return out;
}

// "" on success; else the wrapped description, after checking that the
// chain is the JSON error inside "parse tokenizers.json".
std::string fault_of(std::string_view text) {
  const runeforge::Result<vocab_ir::HfJson> result = parse_tokenizer_json(text);
  if (result.ok()) return "";
  const runeforge::ErrorChain& error = result.error();
  EXPECT_EQ(error.render(), "parse tokenizers.json");
  EXPECT_EQ(error.shape(), ErrorShape::Context);
  // The checks above don't stop the function, so a missing inner error has to be caught before it
  // is followed. The text returned matches no expected fault in the tables.
  if (error.lower() == nullptr) return "no wrapped error";
  EXPECT_EQ(error.lower()->facility, Facility::Json);
  return error.lower()->description;
}

// Cuts the position off the end. The search runs from the back, so the same words earlier in a
// message would stay, and a text without a position comes back whole, which keeps "" as the sign
// of success.
std::string description(const std::string& wrapped) { return wrapped.substr(0, wrapped.rfind(" at line ")); }

// Pastes the model in as raw text and doesn't check it, so the tables can place broken JSON there
// as well.
std::string definition(std::string_view model) { return R"({"model": )" + std::string(model) + "}"; }

struct DecodeCase {
  const char* name;
  std::string text;
  std::string model;  // dump() of the decoded model
};

const DecodeCase kDecodeCases[] = {
    {"minimal", definition(R"({"type": "BPE", "vocab": {}})"), "type=BPE vocab={}"},
    {"unknown keys at both levels",
     R"({"version": "1.0", "added_tokens": [{"id": 0, "x": [[[{}]]]}], "model": {"dropout": null, )"
     R"("type": "BPE", "extra": {"a": [1, 2.5e3, {"b": "\u00e9"}]}, "vocab": {"a": 0}}, "post": -0})",
     "type=BPE vocab={a:0,}"},
    {"fields in any order", definition(R"({"vocab": {"a": 1}, "continuing_subword_prefix": "#", "type": "X"})"),
     "type=X vocab={a:1,} prefix='#'"},
    {"empty token, repeated token keeps the last id", definition(R"({"type": "BPE", "vocab": {"": 0, "a": 1, "a": 7}})"),
     "type=BPE vocab={:0,a:7,}"},
    {"id bounds", definition(R"({"type": "BPE", "vocab": {"a": 0, "b": 4294967295}})"),
     "type=BPE vocab={a:0,b:4294967295,}"},
    {"escaped keys match fields", definition(R"({"\u0074ype": "BPE", "voc\u0061b": {"\u00e9\n": 1}})"),
     "type=BPE vocab={\xC3\xA9\n:1,}"},
    {"merges in both forms", definition(R"({"type": "BPE", "vocab": {}, "merges": ["a b", ["c", "d"], "e f"]})"),
     "type=BPE vocab={} merges=['a b',('c' 'd'),'e f',]"},
    {"merge pair of empty strings", definition(R"({"type": "BPE", "vocab": {}, "merges": [["", ""]]})"),
     "type=BPE vocab={} merges=[('' ''),]"},
    {"empty merges", definition(R"({"type": "BPE", "vocab": {}, "merges": []})"), "type=BPE vocab={} merges=[]"},
    {"scores", definition(R"({"type": "Unigram", "vocab": {"a": 0}, "vocab_scores": [["a", -1], ["b", 0.5]]})"),
     "type=Unigram vocab={a:0,} scores=[a:-1,b:0.5,]"},
    {"fewer scores than tokens",
     definition(R"({"type": "U", "vocab": {"a": 0, "b": 1, "c": 2}, "vocab_scores": [["c", 2]]})"),
     "type=U vocab={a:0,b:1,c:2,} scores=[c:2,]"},
    {"scores before the vocab",
     definition(R"({"type": "U", "vocab_scores": [["a", 1], ["a", 2], ["b", 3]], "vocab": {"a": 0}})"),
     "type=U vocab={a:0,} scores=[a:1,a:2,b:3,]"},
    {"scores narrowed", definition(R"({"type": "U", "vocab": {}, "vocab_scores": [["a", 1e39], ["b", -1e-400]]})"),
     "type=U vocab={} scores=[a:inf,b:-0,]"},
    {"empty scores", definition(R"({"type": "U", "vocab": {}, "vocab_scores": []})"), "type=U vocab={} scores=[]"},
    {"nulls leave optional fields absent",
     definition(R"({"type": "BPE", "vocab": {}, "merges": null, "vocab_scores": null, "continuing_subword_prefix": null})"),
     "type=BPE vocab={}"},
    {"empty prefix is present", definition(R"({"type": "WordPiece", "vocab": {}, "continuing_subword_prefix": ""})"),
     "type=WordPiece vocab={} prefix=''"},
    {"model as an array", definition(R"(["WordPiece", {"a": 1}, null, null, null])"), "type=WordPiece vocab={a:1,}"},
    {"model as an array with every field", definition(R"(["Unigram", {"a": 0}, ["x y"], [["a", 1.5]], "##"])"),
     "type=Unigram vocab={a:0,} merges=['x y',] scores=[a:1.5,] prefix='##'"},
    {"definition as an array", R"([{"type": "BPE", "vocab": {}}])", "type=BPE vocab={}"},
    {"both records as arrays", R"([["BPE", {}, null, null, null]])", "type=BPE vocab={}"},
    {"type with a NUL escape", definition(R"({"type": "BPE\u0000", "vocab": {}})"), "type=BPE\0 vocab={}"s},
    {"trailing whitespace", definition(R"({"type": "BPE", "vocab": {}})") + " \n\r\t\n", "type=BPE vocab={}"},
};

TEST(HfJsonTest, DecodeTable) {
  for (const DecodeCase& c : kDecodeCases) {
    // Names the table row in each failure below, since all rows share the same lines.
    SCOPED_TRACE(c.name);
    const runeforge::Result<vocab_ir::HfJson> result = parse_tokenizer_json(c.text);
    ASSERT_TRUE(result.ok()) << result.error().lower()->description;
    EXPECT_EQ(dump(result.value().model), c.model);
  }
}

struct FaultCase {
  const char* name;
  std::string text;
  const char* fault;  // the wrapped description, without the position
};

// Already holds `type` and `vocab`, so a row that adds either one again tests a duplicate. It must
// stay above kFaultCases: objects in one file are initialized in the order of their definitions,
// and the table uses this string while it is being built.
const std::string kModelPrefix = R"({"model": {"type": "BPE", "vocab": {}, )";
// The member follows a comma and must not be empty. The two braces close the model and the outer
// object.
std::string model_with(std::string_view member) { return kModelPrefix + std::string(member) + "}}"; }
// The two braces close the vocab and the model; definition() adds the one for the outer object.
std::string vocab_with(std::string_view members) {
  return definition(R"({"type": "BPE", "vocab": {)" + std::string(members) + "}}");
}

const FaultCase kFaultCases[] = {
    {"empty text", "", "unexpected end of input"},
    {"whitespace only", " \n\t", "unexpected end of input"},
    {"empty object", "{}", "missing field `model`"},
    {"model with only vocab", definition(R"({"vocab": {}})"), "missing field `type`"},
    {"model with only type", definition(R"({"type": "BPE"})"), "missing field `vocab`"},
    {"empty model: type is checked first", definition("{}"), "missing field `type`"},
    {"type twice, equal values", model_with(R"("type": "BPE")"), "duplicate field `type`"},
    {"type twice, once escaped", model_with(R"("\u0074ype": "BPE")"), "duplicate field `type`"},
    {"duplicate refused before its broken value", model_with(R"("type": nul)"), "duplicate field `type`"},
    {"vocab twice", model_with(R"("vocab": {})"), "duplicate field `vocab`"},
    {"merges twice, both null", model_with(R"("merges": null, "merges": null)"), "duplicate field `merges`"},
    {"model twice", R"({"model": {"type": "BPE", "vocab": {}}, "model": 1})", "duplicate field `model`"},
    {"type null", definition(R"({"type": null, "vocab": {}})"), "invalid type: null, expected a string"},
    {"type number", definition(R"({"type": 1, "vocab": {}})"), "invalid type: a number, expected a string"},
    {"vocab null", definition(R"({"type": "BPE", "vocab": null})"),
     "invalid type: null, expected an object of token ids"},
    {"vocab as a list of entries", definition(R"({"type": "BPE", "vocab": [["a", 0]]})"),
     "invalid type: an array, expected an object of token ids"},
    {"unigram vocab as a list of scores", definition(R"({"type": "Unigram", "vocab": [["a", -1.5]]})"),
     "invalid type: an array, expected an object of token ids"},
    {"id with a fraction", vocab_with(R"("a": 1.0)"), "invalid value: `1.0`, expected a token id from 0 to 4294967295"},
    {"id with an exponent", vocab_with(R"("a": 1e2)"), "invalid value: `1e2`, expected a token id from 0 to 4294967295"},
    {"negative id", vocab_with(R"("a": -1)"), "invalid value: `-1`, expected a token id from 0 to 4294967295"},
    {"negative zero id", vocab_with(R"("a": -0)"), "invalid value: `-0`, expected a token id from 0 to 4294967295"},
    {"id past 32 bits", vocab_with(R"("a": 4294967296)"),
     "invalid value: `4294967296`, expected a token id from 0 to 4294967295"},
    {"id past 64 bits", vocab_with(R"("a": 99999999999999999999999)"),
     "invalid value: `99999999999999999999999`, expected a token id from 0 to 4294967295"},
    {"id as a string", vocab_with(R"("a": "1")"), "invalid type: a string, expected a token id"},
    {"id null", vocab_with(R"("a": null)"), "invalid type: null, expected a token id"},
    {"id with a leading zero", vocab_with(R"("a": 01)"), "invalid number: leading zero"},
    {"merges as an object", model_with(R"("merges": {})"), "invalid type: an object, expected an array of merge rules"},
    {"merges as a string", model_with(R"("merges": "a b")"),
     "invalid type: a string, expected an array of merge rules"},
    {"merge of three strings", model_with(R"("merges": [["a", "b", "c"]])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge of one string", model_with(R"("merges": [["a"]])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge of a string and a number", model_with(R"("merges": [["a", 1]])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge that is a number", model_with(R"("merges": ["a b", 1])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge that is null", model_with(R"("merges": [null])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge that is an object", model_with(R"("merges": [{"a": "b"}])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge that is an empty array", model_with(R"("merges": [[]])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"merge with a nested array", model_with(R"("merges": [[["a"], "b"]])"),
     "invalid merge rule: expected a string or an array of two strings"},
    {"syntax fault inside a merge is reported as such", model_with(R"("merges": [["a", 1, tru]])"),
     "invalid literal"},
    {"bad escape inside a merge", model_with(R"("merges": [["a", "\q"]])"), "invalid escape"},
    {"scores as an object", model_with(R"("vocab_scores": {})"),
     "invalid type: an object, expected an array of [token, score] pairs"},
    {"score entry that is a string", model_with(R"("vocab_scores": ["a"])"),
     "invalid type: a string, expected a [token, score] pair"},
    {"score pair of one", model_with(R"("vocab_scores": [["a"]])"),
     "invalid length, expected a [token, score] pair of two elements"},
    {"score pair of three", model_with(R"("vocab_scores": [["a", 1, 2]])"),
     "invalid length, expected a [token, score] pair of two elements"},
    {"empty score pair", model_with(R"("vocab_scores": [[]])"),
     "invalid length, expected a [token, score] pair of two elements"},
    {"score as a string", model_with(R"("vocab_scores": [["a", "1"]])"), "invalid type: a string, expected a number"},
    {"score token as a number", model_with(R"("vocab_scores": [[1, 1]])"),
     "invalid type: a number, expected a string"},
    {"score beyond the double range", model_with(R"("vocab_scores": [["a", 1e400]])"), "number out of range"},
    {"score NaN", model_with(R"("vocab_scores": [["a", NaN]])"), "expected a value"},
    {"prefix as a number", model_with(R"("continuing_subword_prefix": 1)"),
     "invalid type: a number, expected a string"},
    {"model array of two", definition(R"(["BPE", {}])"), "invalid length, expected a model array of 5 elements"},
    {"model array of six", definition(R"(["BPE", {}, null, null, null, null])"),
     "invalid length, expected a model array of 5 elements"},
    {"model array with null type", definition(R"([null, {}, null, null, null])"),
     "invalid type: null, expected a string"},
    {"empty definition array", "[]", "invalid length, expected a definition array of 1 element"},
    {"definition array of two", R"([{"type": "BPE", "vocab": {}}, 1])",
     "invalid length, expected a definition array of 1 element"},
    {"model as a string", definition(R"("BPE")"), "invalid type: a string, expected a model (an object or an array)"},
    {"document that is a string", R"("model")",
     "invalid type: a string, expected a tokenizer definition (an object or an array)"},
    {"document that is null", "null", "invalid type: null, expected a tokenizer definition (an object or an array)"},
    {"second document", definition(R"({"type": "BPE", "vocab": {}})") + " {}", "trailing characters"},
    {"byte-order mark", "\xEF\xBB\xBF" + definition(R"({"type": "BPE", "vocab": {}})"), "expected a value"},
    {"comment", "// x\n" + definition(R"({"type": "BPE", "vocab": {}})"), "expected a value"},
    {"syntax fault in a skipped value", R"({"x": [1,], "model": {"type": "BPE", "vocab": {}}})", "trailing comma"},
    {"skipped value after the model is still checked", model_with(R"("x": {"a" 1})"), "expected `:`"},
    {"lone surrogate in a skipped value", model_with(R"("x": "\ud800")"), "lone surrogate in a \\u escape"},
    {"first fault wins", definition(R"({"type": 1, "vocab": []})"), "invalid type: a number, expected a string"},
};

TEST(HfJsonTest, FaultTable) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    // Only the wording is compared here; FaultPositions covers lines and columns. A text that
    // decodes by mistake gives "" and so fails against every row.
    EXPECT_EQ(description(fault_of(c.text)), c.fault);
  }
}

// Lines and columns count from 1. A duplicate is reported where the second key begins: four spaces
// put its quote in column 5. An invalid id is reported at its first digit, column 8 in the third
// case. A missing field is known only once the model has closed, so the position is just past its
// brace, column 2 of the last line.
TEST(HfJsonTest, FaultPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"model\": {\n  \"type\": \"BPE\",\n    \"type\": \"BPE\",\n  \"vocab\": {}}}",
       "duplicate field `type` at line 3 column 5"},
      {"{\"model\": {\n  \"vocab\": {}\n}}", "missing field `type` at line 3 column 2"},
      {"{\"model\": {\"type\": \"BPE\", \"vocab\": {\n  \"a\": 0,\n  \"b\": 1.5\n}}}",
       "invalid value: `1.5`, expected a token id from 0 to 4294967295 at line 3 column 8"},
      {"{\"model\": {\"type\": \"BPE\", \"vocab\": {}}}\n\n  x", "trailing characters at line 3 column 3"},
  };
  for (const auto& [text, wrapped] : cases) EXPECT_EQ(fault_of(text), wrapped) << text;
}

// The innermost array is empty, so a depth of 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HfJsonTest, SkippedValuesHaveNoDepthLimit) {
  // A million levels would exhaust an ordinary stack if each level took a nested call, so skipping
  // has to track its depth some other way.
  const std::string deep = nested_arrays(1'000'000);
  EXPECT_EQ(fault_of(json_corpus::definition_skipping(deep)), "");
  // The same value again, now under an unknown key inside the model instead of where
  // definition_skipping puts it.
  EXPECT_EQ(fault_of(model_with(R"("deep": )" + deep)), "");
}

// The outer object, `model` and `merges` are three levels, so a merge item
// nested 125 deep reaches the 128th.
TEST(HfJsonTest, DecodedValuesNestAtMost127Deep) {
  // The item adds its own depth to the three levels around it: 124 gives 127, which is still
  // allowed, and 125 gives 128, which is not.
  const auto with_item = [](std::size_t depth) { return model_with(R"("merges": [)" + nested_arrays(depth) + "]"); };
  // The item is refused here as well, but for its shape. That message shows that the limit was not
  // reached.
  EXPECT_EQ(description(fault_of(with_item(124))), "invalid merge rule: expected a string or an array of two strings");
  EXPECT_EQ(description(fault_of(with_item(125))), "recursion limit exceeded");
  std::string objects;
  // Objects count towards the limit just as arrays do. The loop opens 125 of them, and the line
  // after it supplies the innermost value and the closing braces.
  for (int i = 0; i < 125; ++i) objects += R"({"a":)";
  objects += "0" + std::string(125, '}');
  EXPECT_EQ(description(fault_of(model_with(R"("merges": [)" + objects + "]"))), "recursion limit exceeded");
}

// Each y_ document placed in a skipped value must be accepted, each n_
// document refused.
TEST(HfJsonTest, CorpusInASkippedValue) {
  const std::vector<json_corpus::Document> corpus = json_corpus::load();
  // The corpus is optional test data, so a checkout without it skips instead of failing.
  if (corpus.empty()) GTEST_SKIP() << "the JSON corpus is absent: " << json_corpus::corpus_dir();
  std::size_t accepted = 0;
  std::size_t rejected = 0;
  const std::vector<json_corpus::Document> valid = json_corpus::with_prefix(corpus, "y_");
  const std::vector<json_corpus::Document> invalid = json_corpus::with_prefix(corpus, "n_");
  for (const json_corpus::Document& document : valid) {
    const std::string fault = fault_of(json_corpus::definition_skipping(document.bytes));
    EXPECT_EQ(fault, "") << document.name;
    // Adds 1 for each accepted document; the totals are checked at the end.
    accepted += fault.empty();
  }
  for (const json_corpus::Document& document : invalid) {
    const std::string fault = fault_of(json_corpus::definition_skipping(document.bytes));
    // The document is embedded in an otherwise valid definition, so any fault must come from the
    // document itself.
    EXPECT_NE(fault, "") << document.name;
    rejected += !fault.empty();
  }
  // The loops alone would pass on a corpus with documents missing, because they check only what
  // was loaded. The fixed totals catch that.
  EXPECT_EQ(accepted, 95u);
  EXPECT_EQ(rejected, 188u);
}

// The documents the JSON standard leaves open, as skipped values:
//   i_number_*                  accepted: a skipped value is checked for syntax
//                               only; range matters for decoded numbers alone
//   lone or broken surrogate    rejected: the escape stands for no character
//   escapes (10 documents)      and has no UTF-8 form
//   raw invalid UTF-8 in a      accepted: the file reader refuses such a file
//   string (10 documents)       before decoding, so the decoder copies bytes
//                               >= 0x80 as they are
//   UTF-16 documents (3)        rejected: NUL or 0xFF bytes outside a string
//   i_structure_500_nested_     accepted: skipped values have no depth limit
//   arrays
//   i_structure_UTF-8_BOM_      rejected: a byte-order mark is a syntax fault
//   empty_object
TEST(HfJsonTest, ImplementationDefinedCorpusDecisions) {
  const std::vector<json_corpus::Document> corpus = json_corpus::load();
  if (corpus.empty()) GTEST_SKIP() << "the JSON corpus is absent: " << json_corpus::corpus_dir();
  // Lists only the refused documents: ten with surrogates, three in UTF-16 and one with a
  // byte-order mark. The other 21 of the 35 must be accepted, so a change in what the decoder
  // takes has to be made here too.
  const std::set<std::string> rejected = {
      "i_object_key_lone_2nd_surrogate.json",
      "i_string_1st_surrogate_but_2nd_missing.json",
      "i_string_1st_valid_surrogate_2nd_invalid.json",
      "i_string_incomplete_surrogate_and_escape_valid.json",
      "i_string_incomplete_surrogate_pair.json",
      "i_string_incomplete_surrogates_escape_valid.json",
      "i_string_invalid_lonely_surrogate.json",
      "i_string_invalid_surrogate.json",
      "i_string_inverted_surrogates_U+1D11E.json",
      "i_string_lone_second_surrogate.json",
      "i_string_UTF-16LE_with_BOM.json",
      "i_string_utf16BE_no_BOM.json",
      "i_string_utf16LE_no_BOM.json",
      "i_structure_UTF-8_BOM_empty_object.json",
  };
  const std::vector<json_corpus::Document> open = json_corpus::with_prefix(corpus, "i_");
  // A document added to the corpus changes this count, which asks for a decision on it instead of
  // letting it pass as accepted by default.
  EXPECT_EQ(open.size(), 35u);
  for (const json_corpus::Document& document : open) {
    const std::string fault = fault_of(json_corpus::definition_skipping(document.bytes));
    // Works in both directions: a listed document that decodes fails the test, and so does an
    // unlisted one that is refused.
    EXPECT_EQ(fault.empty(), !rejected.contains(document.name)) << document.name << ": " << fault;
  }
}

// No corpus document is a definition file: each is refused cleanly.
TEST(HfJsonTest, CorpusDocumentsAsWholeFiles) {
  const std::vector<json_corpus::Document> corpus = json_corpus::load();
  if (corpus.empty()) GTEST_SKIP() << "the JSON corpus is absent: " << json_corpus::corpus_dir();
  // Even the valid documents must fail, since none of them describes a model. fault_of also checks
  // on the way that each error has the usual wrapped form.
  for (const json_corpus::Document& document : corpus) EXPECT_NE(fault_of(document.bytes), "") << document.name;
}

// The published files as they are: one is in the accepted layout, the
// others lack `type` or write the Unigram vocab as a list.
TEST(HfJsonTest, RealDefinitionFiles) {
  const std::filesystem::path dir = test_files::data_folder() / "tokenizers";
  // The real files live outside the test sources, so a machine without the data folder skips this
  // test.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the shared data folder is absent (set RUNEFORGE_DATA): " << dir;
  const std::string minilm = json_corpus::read_bytes(dir / "all-minilm-l6-v2.json");
  const runeforge::Result<vocab_ir::HfJson> result = parse_tokenizer_json(minilm);
  // Stops here on failure, because the checks below read the decoded value.
  ASSERT_TRUE(result.ok()) << result.error().lower()->description;
  EXPECT_EQ(result.value().model.type, "WordPiece");
  EXPECT_EQ(result.value().model.vocab.size(), 30522u);
  // One known id shows that tokens and ids stay paired, which the vocab size alone can't tell.
  EXPECT_EQ(result.value().model.vocab.at("[UNK]"), 100u);
  const std::pair<const char*, const char*> refused[] = {
      {"bert-base-uncased.json", "missing field `type`"},
      {"gpt2.json", "missing field `type`"},
      {"xlnet-base-cased.json", "invalid type: an array, expected an object of token ids"},
  };
  for (const auto& [file, fault] : refused) {
    // The position is dropped because it depends on the layout of each file, and only the reason
    // for the refusal matters here.
    EXPECT_EQ(description(fault_of(json_corpus::read_bytes(dir / file))), fault) << file;
  }
}

}  // namespace
