// The character data: code points where the Unicode versions of the sources
// disagree, so that a table generated from the wrong version fails here.
#include "pipeline/normalizers/char_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace normalizers;

// Checks the flags, the lowercase mapping and two character predicates on hand-picked code points.
// The rows of `kFlags` feed the first test, which looks up a code point's flags and tests one
// mask; the other tests carry their own cases. The expectations follow a different Unicode version
// per property: the general categories stand at Unicode 8, `kMarkUnicode9` at 9, and lowercasing
// reaches 18, so one Unicode release can't supply the whole table.
struct FlagCase {
  char32_t code_point;
  std::uint16_t flag;
  bool expected;
  const char* why;
};

// Rows that expect false catch a table that is too new: U+08E2 gains its Cf category in Unicode 9,
// so data from that version would set `kCategoryOther` and fail the first row. A code point listed
// twice, such as U+0903 or U+FB01, pins two neighbouring flags apart.
const FlagCase kFlags[] = {
    {0x08E2, kCategoryOther, false, "ARABIC DISALLOWED JUNCTURE is Cf from Unicode 9 on; the crate is Unicode 8"},
    {0x180E, kCategoryOther, true, "MONGOLIAN VOWEL SEPARATOR is Cf in Unicode 8"},
    {0x00AD, kCategoryOther, true, "SOFT HYPHEN is Cf"},
    {0x0378, kCategoryOther, false, "unassigned code points are not `other` for the crate"},
    {0xF8FF, kCategoryOther, true, "private use"},
    {0x10FFFD, kCategoryOther, true, "private use, plane 16"},
    {0x0009, kCategoryOther, true, "TAB is Cc (the normaliser treats it as whitespace first)"},
    {0x0301, kCategoryMarkNonspacing, true, "COMBINING ACUTE ACCENT"},
    {0x0903, kCategoryMarkNonspacing, false, "DEVANAGARI SIGN VISARGA is Mc"},
    {0x0903, kCategoryMark, true, "Mc is a mark"},
    {0x1CF2, kMarkUnicode9, true, "VEDIC SIGN ARDHAVISARGA was Mc in Unicode 9"},
    {0x07FD, kMarkUnicode9, false, "NKO DANTAYALAN became a mark in Unicode 11"},
    {0x1E944, kMarkUnicode9, true, "ADLAM ALIF LENGTHENER, a mark new in Unicode 9"},
    {0x055F, kCategoryPunctuation, true, "ARMENIAN ABBREVIATION MARK"},
    {0x2E42, kCategoryPunctuation, true, "DOUBLE LOW-REVERSED-9 QUOTATION MARK (Unicode 8)"},
    {0x2E45, kCategoryPunctuation, false, "INVERTED LOW KAVYKA is Unicode 10, after the crate"},
    {0x00B2, kNumeric, true, "SUPERSCRIPT TWO is No"},
    {0x00B2, kCategoryDecimalDigit, false, "No is not Nd"},
    {0x10D50, kLowercaseChanges, true, "GARAY CAPITAL LETTER A lowercases (Unicode 16)"},
    {0x0041, kStableNfc, true, "ASCII"},
    {0x00E9, kStableNfc, true, "precomposed letters are NFC"},
    {0x00E9, kStableNfd, false, "and decompose under NFD"},
    {0x212B, kStableNfc, false, "ANGSTROM SIGN is a singleton decomposition"},
    {0x0301, kStableNfc, false, "marks reorder and compose"},
    {0x1161, kStableNfc, false, "a Hangul vowel composes with a leading consonant"},
    {0xFB01, kStableNfkc, false, "the fi ligature has a compatibility decomposition"},
    {0xFB01, kStableNfc, true, "but no canonical one"},
};

TEST(CharTables, FlagsOfVersionSensitiveCodePoints) {
  for (const FlagCase& c : kFlags) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ((char_flags(c.code_point) & c.flag) != 0, c.expected);
  }
  // One past the last code point, 0x10FFFF: the lookup must answer with no flags at all.
  EXPECT_EQ(char_flags(0x110000), 0);
}

// A code point without a mapping comes back as itself with count 1, not as count 0, as U+10FFFF
// shows.
TEST(CharTables, Lowercase) {
  const struct {
    char32_t from;
    char32_t to[3];
    std::size_t count;
  } cases[] = {
      {U'A', {U'a'}, 1},
      {U'a', {U'a'}, 1},
      {0x0130, {U'i', 0x0307}, 2},   // the one unconditional multi-character lowercase mapping
      {0x03A3, {0x03C3}, 1},         // final sigma is contextual, so never applied to a lone code point
      {0xA7DD, {0x0277}, 1},         // Unicode 18
      {0x1DF40, {0x1DF41}, 1},       // Unicode 18
      {0x01C5, {0x01C6}, 1},         // titlecase digraph
      {0x10FFFF, {0x10FFFF}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.from));
    char32_t out[3];
    // Asserted before the loop, because only the first `count` places of `out` are compared.
    ASSERT_EQ(to_lowercase(c.from, out), c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(out[i], c.to[i]);
  }
}

TEST(CharTables, BertPunctuation) {
  EXPECT_TRUE(is_bert_punctuation(U'$'));   // ASCII punctuation although Sc
  EXPECT_TRUE(is_bert_punctuation(U'`'));
  EXPECT_FALSE(is_bert_punctuation(U'a'));
  // U+00A8, the direct neighbour of the section sign below, so the pair also pins the edge between
  // the two.
  EXPECT_FALSE(is_bert_punctuation(0x00A7 + 1));  // DIAERESIS is Sk
  EXPECT_TRUE(is_bert_punctuation(0x00A7));       // SECTION SIGN is Po
  EXPECT_TRUE(is_alphanumeric(0x00B2));
  EXPECT_FALSE(is_alphanumeric(U' '));
}

}  // namespace
