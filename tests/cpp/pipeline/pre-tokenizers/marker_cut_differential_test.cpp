// Metaspace's one-pass cut against its literal plan (the marker written
// into a copy of the segment, then a Split on the marker merged with the
// next): the same pieces for every layout and scheme that takes the one
// pass, on seeded random text, every code point and the real corpora.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pipeline/pre-tokenizers/pre_tokenizer.h"
#include "support/random_text.h"
#include "support/test_files.h"

namespace {

using pre_tokenizers::PreTokenizer;

// Files whose plan is the marker and the cut, in both layouts, with
// markers of one to four bytes.
const char* const kFiles[] = {
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true}})",
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first", "split": true}})",
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "never",
        "add_prefix_space": false}})",
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "_", "prepend_scheme": "always"}})",
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": " ", "prepend_scheme": "first"}})",
    R"({"pre_tokenizer": {"type": "Metaspace", "replacement": "🙂", "prepend_scheme": "always"}})",
    R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"},
        {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true}]}})",
    R"({"version": "2.0", "piece_normalizer": {"type": "Metaspace", "replacement": "▁", "prepend": "first",
        "whitespace_match": "any_unicode"},
        "pre_tokenizer": {"type": "Split", "pattern": {"String": "▁"}, "behavior": "MergedWithNext"}})",
    R"({"version": "2.0", "piece_normalizer": {"type": "Metaspace", "replacement": "é", "prepend": "never",
        "whitespace_match": "only_space"},
        "pre_tokenizer": {"type": "Split", "pattern": {"String": "é"}, "behavior": "MergedWithNext"}})",
};

// Both plans come from one decoding and differ in `cut_at_markers` alone, so a mismatch points at
// the choice of path. `file` is the JSON text, kept to name the layout in a failure.
struct Plans {
  std::string file;
  PreTokenizer one_pass;
  PreTokenizer literal;
};

std::vector<Plans> all_plans() {
  std::vector<Plans> plans;
  for (const char* file : kFiles) {
    auto document = definition::parse_json_document(file);
    EXPECT_TRUE(document.ok()) << file;
    // The expectation above records the failure but doesn't leave the function, so a bad file is
    // skipped before its value is read.
    if (!document.ok()) continue;
    const definition::JsonValue* value = definition::find_member(document.value().root, "pre_tokenizer");
    // The whole document goes in because the newer layouts keep the marker in `piece_normalizer`,
    // beside the member being decoded.
    auto decoded = pre_tokenizers::decode_pre_tokenizer(document.value(), *value);
    EXPECT_TRUE(decoded.ok()) << file << ": " << decoded.error().render();
    if (!decoded.ok()) continue;
    // Without this flag both plans would take the same path and the comparison would pass without
    // testing anything.
    EXPECT_TRUE(decoded.value().cut_at_markers) << file;
    Plans pair{file, decoded.value(), decoded.value()};
    pair.literal.cut_at_markers = false;
    plans.push_back(std::move(pair));
  }
  return plans;
}

// `bytes` holds the pieces back to back and `ends` where each one stops, counted from the front of
// the buffer. Behind "kept", the pieces ▁a and ▁b end at 8 and 12, since the marker takes three
// bytes; hence `begin` starts at 4.
std::vector<std::string> pieces_of(const PreTokenizer& pre_tokenizer, std::string_view text, bool at_start) {
  pre_tokenizers::Pieces pieces;
  pieces.bytes = "kept";  // what the buffer already holds stays in front
  EXPECT_TRUE(pre_tokenizers::pre_tokenize(pre_tokenizer, text, at_start, pieces).ok());
  EXPECT_TRUE(pieces.bytes.starts_with("kept"));
  std::vector<std::string> out;
  std::uint32_t begin = 4;
  for (const std::uint32_t end : pieces.ends) {
    out.push_back(pieces.bytes.substr(begin, end - begin));
    begin = end;
  }
  // Catches bytes that were written but belong to no piece; with no pieces the buffer must still
  // be just "kept".
  EXPECT_EQ(begin, pieces.bytes.size());
  return out;
}

// "" when both plans give the same pieces of `text`, else where they part.
std::string compare(const Plans& plans, std::string_view text) {
  // The `first` scheme marks a segment only at the start of the input, so each text runs both
  // ways.
  for (const bool at_start : {true, false}) {
    const std::vector<std::string> want = pieces_of(plans.literal, text, at_start);
    const std::vector<std::string> got = pieces_of(plans.one_pass, text, at_start);
    if (want == got) continue;
    // `i` stops at the first difference, or at the end of the shorter list when it is a prefix of
    // the other; the message then prints (none) for the missing piece.
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    return plans.file + (at_start ? " (input start)" : "") + ": piece " + std::to_string(i) + " is \"" +
           (i < got.size() ? got[i] : "(none)") + "\", not \"" + (i < want.size() ? want[i] : "(none)") + "\"";
  }
  return "";
}

TEST(MarkerCutDifferential, RandomText) {
  // Spaces and ▁ are repeated so that they come up often. U+2580 and U+1F643 differ from the
  // markers U+2581 and U+1F642 only in the last UTF-8 byte, so a cut that compares too few bytes
  // fails here.
  static constexpr char32_t kSteering[] = {' ', ' ', ' ', '\t', '\n', '\r', 0x2581, 0x2581, '_', 0x1F642, 0xE9,
                                           'a', 'b', 0xA0, 0x3000, 0x2028, 0x85, 0x1680, 0x2580, 0x1F643, 'e'};
  const std::vector<Plans> plans = all_plans();
  std::mt19937 random(20260520);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      const char32_t cp = kSteering[random() % std::size(kSteering)];
      support::append_utf8(text, random() % 8 == 0 ? support::random_scalar(random) : cp);
    }
    for (const Plans& pair : plans) ASSERT_EQ(compare(pair, text), "") << "text \"" << text << "\"";
  }
}

TEST(MarkerCutDifferential, EveryCodePointBetweenSpaces) {
  const std::vector<Plans> plans = all_plans();
  std::string text;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    support::append_utf8(text, cp);
    // The remainder by 3 picks what follows: a space, the marker or nothing. So A (65, remainder
    // 2) touches B, and B (66, remainder 0) is followed by a space.
    text += cp % 3 == 0 ? " " : cp % 3 == 1 ? "\u2581" : "";
  }
  for (const Plans& pair : plans) ASSERT_EQ(compare(pair, text), "");
}

TEST(MarkerCutDifferential, RealCorpora) {
  const auto folder = test_files::data_folder() / "text";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no data folder at " << folder;
  const std::vector<Plans> plans = all_plans();
  for (const char* name : test_files::kCorpora) {
    const std::string text = test_files::read_file(folder / name);
    for (const Plans& pair : plans) {
      ASSERT_EQ(compare(pair, text), "") << name;
      std::size_t start = 0;
      for (int line = 0; line < 2000 && start < text.size(); ++line) {
        // Past the last newline `find` gives `npos`, which `min` turns into the text's size;
        // `start` then passes the end and the loop stops. For "ab\ncd" the lines are [0, 2) and
        // [3, 5).
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ASSERT_EQ(compare(pair, std::string_view(text).substr(start, end - start)), "") << name;
        start = end + 1;
      }
    }
  }
}

}  // namespace
