/*
 * Checks the ids a decoded post-processor lays around one or two token sequences, and the messages
 * given for definitions it refuses. A row of JSON goes through `decode` to a processor, `run`
 * applies that to a fixed A alone and to A with B, and the parameterized test compares both
 * results with special tokens on and then off. Two plain tests cover what the table can't:
 * appending to an output that already holds ids, and the refusals. Cases share nothing but
 * constant data, so their order doesn't matter.
 */
#include "pipeline/post-processors/post_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/refusals.h"

namespace {

using Ids = std::vector<std::uint32_t>;

// B differs from A in length and in values, so a sequence that is dropped, doubled or misplaced
// changes the ids compared.
struct Layouts {
  Ids single;  // around A = {7, 8}
  Ids pair;    // around A = {7, 8} and B = {9}
};

// The parsed document is gone on return, so the result has to stand without it. `EXPECT_TRUE`
// doesn't stop the function, so rows must be well-formed JSON; a refused definition comes back as
// an error for the caller to check.
runeforge::Result<post_processors::PostProcessor> decode(const std::string& json) {
  auto document = definition::parse_json_document(json);
  EXPECT_TRUE(document.ok()) << json;
  return post_processors::decode_post_processor(document.value(), document.value().root);
}

// `post_process` appends, so each layout gets its own empty vector. A null second sequence asks
// for the single layout, a pointer to B for the pair.
Layouts run(const post_processors::PostProcessor& processor, bool add_special_tokens) {
  const Ids a = {7, 8};
  const Ids b = {9};
  Layouts out;
  post_processors::post_process(processor, a, nullptr, add_special_tokens, out.single);
  post_processors::post_process(processor, a, &b, add_special_tokens, out.pair);
  return out;
}

// Lists the ids with special tokens on. With them off every row gives the bare sequences, which
// the test body holds.
struct Case {
  const char* name;
  const char* json;
  Ids single;
  Ids pair;
};

// In `bert_table` the pair template reads [CLS] A [SEP] B [SEP], which gives 101, then 7 8, 102,
// 9, 102. In `multi_id_specials` the name `x` expands to all of 40 41 42, and the numbers 3.0 and
// 1e1 are read as the ids 3 and 10. RobertaProcessing puts two separators between the sequences,
// hence 2 2 before the 9, where BertProcessing puts one. Type ids are not compared, as only token
// ids come out.
const Case kCases[] = {
    {"bert_table", R"({"type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                   {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
        "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                 {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                 {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
        "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [101], "tokens": ["[CLS]"]},
                           "[SEP]": {"id": "[SEP]", "ids": [102], "tokens": ["[SEP]"]}}})",
     {101, 7, 8, 102}, {101, 7, 8, 102, 9, 102}},
    // Several ids per special token, a run in every place, the direct spelling beside the table's.
    {"multi_id_specials", R"({"type": "TemplateProcessing",
        "single": [{"ids": [1, 2]}, {"seq": "A"}, {"SpecialToken": {"id": "x"}}, {"ids": [3.0]}],
        "pair": [{"seq": "A"}, {"SpecialToken": {"id": "x"}}, {"seq": "B", "type_id": 1}, {"ids": [1e1]}],
        "special_tokens": {"x": {"ids": [40, 41, 42]}}})",
     {1, 2, 7, 8, 40, 41, 42, 3}, {7, 8, 40, 41, 42, 9, 10}},
    {"xlnet_suffix_only", R"({"type": "TemplateProcessing",
        "single": [{"seq": "A"}, {"ids": [4]}, {"ids": [3], "type_id": 2}],
        "pair": [{"seq": "A"}, {"ids": [4]}, {"seq": "B", "type_id": 1}, {"ids": [4]}, {"ids": [3]}]})",
     {7, 8, 4, 3}, {7, 8, 4, 9, 4, 3}},
    {"bert_processing", R"({"type": "BertProcessing", "sep": ["[SEP]", 102], "cls": ["[CLS]", 101]})",
     {101, 7, 8, 102}, {101, 7, 8, 102, 9, 102}},
    {"roberta_processing",
     R"({"type": "RobertaProcessing", "sep": ["</s>", 2], "cls": ["<s>", 0], "trim_offsets": true,
         "add_prefix_space": true})",
     {0, 7, 8, 2}, {0, 7, 8, 2, 2, 9, 2}},
    {"byte_level", R"({"type": "ByteLevel", "add_prefix_space": true, "trim_offsets": false})", {7, 8}, {7, 8, 9}},
    // The one member that adds ids stands for the Sequence, wherever it is and however deep.
    {"sequence_keeps_the_adding_member", R"({"type": "Sequence", "processors": [
        {"type": "ByteLevel"},
        {"type": "Sequence", "processors": [{"type": "RobertaProcessing", "sep": ["</s>", 2], "cls": ["<s>", 0]}]},
        {"type": "TemplateProcessing", "single": [{"seq": "A"}], "pair": [{"seq": "A"}, {"seq": "B", "type_id": 1}]}]})",
     {0, 7, 8, 2}, {0, 7, 8, 2, 2, 9, 2}},
    {"sequence_without_adding_member", R"({"type": "Sequence", "processors": [{"type": "ByteLevel"}, null]})",
     {7, 8}, {7, 8, 9}},
    // `$A` and `$A $B` with B at type id 0 is not the default arrangement: it counts as adding ids,
    // so it is kept rather than the ByteLevel before it (and adds none all the same).
    {"sequence_non_default_types", R"({"type": "Sequence", "processors": [{"type": "ByteLevel"},
        {"type": "TemplateProcessing", "single": [{"seq": "A"}], "pair": [{"seq": "A"}, {"seq": "B"}, {"ids": [5]}]}]})",
     {7, 8}, {7, 8, 9, 5}},
};

class PostProcessorCases : public testing::TestWithParam<Case> {};

TEST_P(PostProcessorCases, IdsWithAndWithoutSpecials) {
  const Case& c = GetParam();
  auto processor = decode(c.json);
  ASSERT_TRUE(processor.ok()) << processor.error().render();
  const Layouts with = run(processor.value(), true);
  EXPECT_EQ(with.single, c.single);
  EXPECT_EQ(with.pair, c.pair);
  // The same processor serves both settings, so the flag belongs to the call and not to the
  // decoded state. Literal `ids` pieces go away with the named special tokens: the last row's pair
  // is 7 8 9 5 above and 7 8 9 here.
  const Layouts without = run(processor.value(), false);
  EXPECT_EQ(without.single, (Ids{7, 8}));
  EXPECT_EQ(without.pair, (Ids{7, 8, 9}));
}

// GoogleTest builds test names from these strings, so each `name` must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PostProcessorCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PostProcessor, AppendsToWhatOutHolds) {
  // A default-constructed processor adds nothing even with special tokens on, so the 2 lands right
  // behind the 1.
  post_processors::PostProcessor absent;
  Ids out = {1};
  post_processors::post_process(absent, {2}, nullptr, true, out);
  EXPECT_EQ(out, (Ids{1, 2}));
}

TEST(PostProcessor, RefusesWhatItCannotMean) {
  // Several rows leave `pair` empty and still expect a complaint about `single`, so they hold only
  // while `single` is checked first. 4294967296 is 2^32, one past the largest `std::uint32_t`.
  // BertProcessing refuses 1.0 as an id, although the `ids` of a template take 3.0.
  refusals::expect_refusals(
      {
      {R"({"type": "Unknown"})", "`type`: unknown post-processor type \"Unknown\""},
      {R"({"processors": []})", "`(root)`: expected a post-processor object with a `type`"},
      {R"({"type": "Sequence"})", "needs `processors`"},
      {R"({"type": "Sequence", "processors": []})", "`processors`: expected a non-empty array"},
      {R"({"type": "Sequence", "processors": [{"type": "BertProcessing", "sep": ["a", 1], "cls": ["b", 2]},
          {"type": "RobertaProcessing", "sep": ["a", 1], "cls": ["b", 2]}]})",
       "`processors[1]`: a second member of the Sequence that adds ids"},
      {R"({"type": "BertProcessing", "sep": ["a", 1]})", "expected `cls` as [token, id]"},
      {R"({"type": "BertProcessing", "sep": ["a", 1.0], "cls": ["b", 2]})", "`sep`: expected `sep` as [token, id]"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}]})", "needs `pair`"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "B"}], "pair": [{"seq": "A"}, {"seq": "B"}]})",
       "`single[0].seq`: the template names sequence B out of order"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}, {"seq": "A"}], "pair": []})",
       "sequence A out of order or more than once"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}, {"seq": "C"}], "pair": []})",
       "unknown template sequence \"C\""},
      {R"({"type": "TemplateProcessing", "single": [{"ids": [1]}], "pair": []})", "does not name sequence A"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}, {"seq": "B"}], "pair": []})",
       "the `single` template names sequence B"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}], "pair": [{"seq": "A"}, {"ids": [1]}]})",
       "the `pair` template does not name sequence B"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}, {"ids": [-1]}], "pair": []})",
       "`single[1].ids[0]`: expected a token id"},
      {R"({"type": "TemplateProcessing", "single": [{"seq": "A"}, {"ids": [4294967296]}], "pair": []})",
       "expected a token id"},
      {R"({"type": "TemplateProcessing", "single": [{"Sequence": {"id": "A"}}], "pair": []})",
       "`single[0]`: a template piece has neither `seq` nor `ids`"},
      {R"({"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "x"}}], "pair": [],
          "special_tokens": {"y": {"ids": [1]}}})",
       "`single[0].SpecialToken.id`: the special token \"x\" is not in `special_tokens`"},
      {R"({"type": "TemplateProcessing", "single": [{"Other": {}}], "pair": [], "special_tokens": {}})",
       "neither a `Sequence` nor a `SpecialToken`"},
      },
      [](const auto& document, const auto& root) { return post_processors::decode_post_processor(document, root); });
}

}  // namespace
