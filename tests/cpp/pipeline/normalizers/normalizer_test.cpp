// The normalizers of a definition file: what each kind does (the expected
// texts are the reference's), how a file's normalizer is refused, and
// character maps, crafted and hostile.
#include "pipeline/normalizers/normalizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pipeline/normalizers/charsmap_builder.h"

namespace {

using namespace std::string_view_literals;

// Runs normalizers from their JSON form to their output. `document_of` wraps a normalizer's JSON
// in a small definition document, `decode` turns its `normalizer` member into steps, and
// `normalized` applies them and returns either the text or the rendered error, so that one string
// comparison covers both outcomes. Tables drive the tests for accepted and refused definitions;
// the character map tests build their maps with `charsmap_test` and pass them through the same
// path as base64. `decode` dereferences the member it finds, so the document must have one.
runeforge::Result<normalizers::Normalizer> decode(const definition::JsonDocument& document) {
  return normalizers::decode_normalizer(document, *definition::find_member(document.root, "normalizer"));
}

// The version decides which layouts are accepted: a bare regex string decodes under "1.0" but is
// refused under "2.0".
definition::JsonDocument document_of(std::string_view normalizer_json, std::string_view version = "1.0") {
  auto document = definition::parse_json_document("{\"version\": \"" + std::string(version) + "\", \"normalizer\": " +
                                                  std::string(normalizer_json) + "}");
  EXPECT_TRUE(document.ok()) << normalizer_json;
  return std::move(document).value();
}

// The normal form of `text`, or the error's text.
std::string normalized(std::string_view normalizer_json, std::string_view text) {
  const definition::JsonDocument document = document_of(normalizer_json);
  auto normalizer = decode(document);
  // The prefix tells a definition refused at decoding from a text that fails later, in
  // `normalize`.
  if (!normalizer.ok()) return "decode error: " + std::string(normalizer.error().render());
  std::string out = "kept";  // normalize appends
  const runeforge::Status status = normalizers::normalize(normalizer.value(), text, out);
  if (!status.ok()) return "error: " + std::string(status.error().render());
  // Cuts off "kept". A `normalize` that overwrote `out` instead of appending would lose its own
  // first four bytes here and fail the comparison.
  return out.substr(4);
}

// The texts are views because some hold a NUL byte, at which a `const char*` would end; the `sv`
// suffix on the literals keeps the full length.
struct Case {
  const char* normalizer;
  std::string_view text;
  std::string_view expected;
};

// A null `strip_accents` follows `lowercase`: "Héllo" loses its accent when lowercased, "Café"
// keeps it when not. In the first row each CJK character gets a space on both sides, hence the
// double space between the two. String matches are taken from the left without overlap, so "aaa"
// gives "Xa" and "aaaa" gives "XX". The Nmt literal is split after \x01 because a hex escape would
// swallow the following "a". In the NFKD sequence the order counts: É must be decomposed before
// StripAccents has a mark to remove.
const Case kCases[] = {
    {R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true})", "H\u00e9llo\tWORLD\x07 \u4e2d\u6587\u0130 \u01c5\ufffd\x00\u200b\r\n"sv, "hello world  \u4e2d  \u6587 i \u01c6  "sv},
    {R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": true, "lowercase": false})", "\u00c5ngstr\u00f6m e\u0301 \ufb01 \u1e9e"sv, "Angstrom e \ufb01 \u1e9e"sv},
    {R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": false})", "Caf\u00e9 \u00c5"sv, "Caf\u00e9 \u00c5"sv},
    {R"({"type": "BertNormalizer", "clean_text": false, "handle_chinese_chars": false, "strip_accents": true, "lowercase": true})", "\u0130\u0344\u1100\u1161 \u00e9\u0327"sv, "i\u1100\u1161 e"sv},
    {R"({"type": "Lowercase"})", "\u039f\u0394\u039f\u03a3 \u0130 \u1e9e \ua7dd"sv, "\u03bf\u03b4\u03bf\u03c3 i\u0307 \u00df \u0277"sv},
    {R"({"type": "StripAccents"})", "a\u0301\u1cf2\u07fd\u0903b"sv, "a\u07fdb"sv},
    {R"({"type": "NFC"})", "e\u0301 \u212b \u1100\u1161\u11a8 a\u0323\u0302"sv, "\u00e9 \u00c5 \uac01 \u1ead"sv},
    {R"({"type": "NFD"})", "\uac01\u00e9\u1e69"sv, "\u1100\u1161\u11a8e\u0301s\u0323\u0307"sv},
    {R"({"type": "NFKC"})", "\ufb01\u00b2\u3392e\u0301"sv, "fi2MHz\u00e9"sv},
    {R"({"type": "NFKD"})", "\u3392\u00c5"sv, "MHzA\u030a"sv},
    {R"({"type": "Strip", "strip_left": true, "strip_right": false})", " \u3000a b \u2029"sv, "a b \u2029"sv},
    {R"({"type": "Strip", "strip_left": false, "strip_right": true})", " \u3000a b \u2029"sv, " \u3000a b"sv},
    {R"({"type": "Prepend", "prepend": "\u2581"})", "x y"sv, "\u2581x y"sv},
    {R"({"type": "Prepend", "prepend": "\u2581"})", ""sv, ""sv},
    {R"({"type": "Replace", "pattern": {"String": "aa"}, "content": "X"})", "aaa aaaa baab"sv, "Xa XX bXb"sv},
    {R"({"type": "Replace", "pattern": {"String": ""}, "content": "X"})", "abc"sv, "abc"sv},
    {R"({"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "})", "a  b   c d "sv, "a b c d "sv},
    {R"({"type": "Replace", "pattern": {"Regex": "\\s+"}, "content": "_"})", "a \u3000\tb"sv, "a_b"sv},
    {R"({"type": "Nmt"})", "\u200bx\x01" "a\tb\u2581\xc2\x9f"sv, " xa b "sv},
    {R"({"type": "ByteLevel"})", "a b\u00e9!"sv, "a\u0120b\u00c3\u00a9!"sv},
    {R"({"type": "Sequence", "normalizers": [{"type": "Sequence", "normalizers": []}, {"type": "NFKD"}, {"type": "StripAccents"}, {"type": "Lowercase"}]})", "\u00c9COLE \ufb01"sv, "ecole fi"sv},
    {R"({"type": "Sequence", "normalizers": []})", "As It Is"sv, "As It Is"sv},
};

TEST(Normalize, EachKindAsTheReference) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.normalizer);
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(normalized(c.normalizer, c.text), c.expected);
  }
}

// The object layout, which names its syntax, is accepted in a "1.0" document too. The two spaces
// and the three spaces of the text each become one "_".
TEST(Normalize, RegexOfBothLayouts) {
  const std::string_view text = "a  b   c";
  EXPECT_EQ(normalized(R"({"type": "Replace", "pattern": {"Regex": {"pattern": " {2,}", "syntax": "fancy_regex"}},
                           "content": "_"})", text), "a_b_c");
  const definition::JsonDocument newer = document_of(R"({"type": "Replace", "pattern": {"Regex": " +"}, "content": "_"})", "2.0");
  EXPECT_FALSE(decode(newer).ok()) << "a bare regex string is the older layout only";
}

// Matching a part of the message leaves the rest of the wording free to change.
struct Refusal {
  const char* normalizer;
  const char* message;  // part of the error
};

// An unknown option is refused, not ignored, and an error inside a sequence carries its path with
// a zero-based index: the bad second entry is `normalizers[1]`. The Precompiled rows fail one
// stage later each: the base64, the size header, the trie's size against the bytes there are, and
// last the encoding of the replacements.
const Refusal kRefusals[] = {
    {R"({"type": "Unicode"})", "unknown normalizer type `Unicode`"},
    {R"({"types": "NFC"})", "needs a `type`"},
    {R"("NFC")", "expected a normalizer object, found a string"},
    {R"({"type": "NFC", "form": "C"})", "unknown option `form` of the `NFC` normalizer"},
    {R"({"type": "Sequence", "normalizers": [{"type": "NFC"}, {"type": "Lower"}]})", "`normalizer.normalizers[1].type`"},
    {R"({"type": "Sequence", "normalizers": {"type": "NFC"}})", "expected an array of normalizers"},
    {R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "lowercase": true})",
     "no `strip_accents`"},
    {R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": "yes",
         "lowercase": true})", "expected a boolean or null"},
    {R"({"type": "BertNormalizer", "clean_text": 1, "handle_chinese_chars": true, "strip_accents": null,
         "lowercase": true})", "expected a boolean, found a number"},
    {R"({"type": "Strip", "strip_left": true})", "no `strip_right`"},
    {R"({"type": "Prepend"})", "no `prepend`"},
    {R"({"type": "Replace", "pattern": {"String": "a", "Regex": "b"}, "content": ""})", "one of"},
    {R"({"type": "Replace", "pattern": {"String": "a"}})", "no `content`"},
    {R"({"type": "Replace", "pattern": {"Regex": {"pattern": "a", "syntax": "pcre"}}, "content": ""})",
     "unknown regex syntax `pcre`"},
    {R"({"type": "Replace", "pattern": {"Regex": "(a"}, "content": ""})", "(a"},
    {R"({"type": "Precompiled", "precompiled_charsmap": "A*=="})", "not valid base64"},
    {R"({"type": "Precompiled", "precompiled_charsmap": "AAAA"})", "shorter than its header"},
    {R"({"type": "Precompiled", "precompiled_charsmap": "AAAAAA=="})", "has no trie"},
    {R"({"type": "Precompiled", "precompiled_charsmap": "CAAAAAAAAAA="})", "does not fit"},  // 8 bytes of trie, 4 there
    {R"({"type": "Precompiled", "precompiled_charsmap": "BQAAAAAAAAAA"})", "does not fit"},  // 5: not whole units
    {R"({"type": "Precompiled", "precompiled_charsmap": "BAAAAAAAAAD/"})", "not valid UTF-8"},
};

TEST(DecodeNormalizer, Refusals) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.normalizer);
    const definition::JsonDocument document = document_of(r.normalizer);
    auto normalizer = decode(document);
    // Stops this test at the first definition that is wrongly accepted, since there would be no
    // error to render below.
    ASSERT_FALSE(normalizer.ok());
    EXPECT_NE(normalizer.error().render().find(r.message), std::string_view::npos) << normalizer.error().render();
  }
}

TEST(DecodeNormalizer, EmptyForms) {
  // A missing list, a null one and a nested empty one all decode to zero steps, so an inner
  // Sequence leaves no step of its own behind.
  for (const char* json : {R"({"type": "Sequence"})", R"({"type": "Sequence", "normalizers": null})",
                           R"({"type": "Sequence", "normalizers": [{"type": "Sequence", "normalizers": []}]})"}) {
    const definition::JsonDocument document = document_of(json);
    auto normalizer = decode(document);
    ASSERT_TRUE(normalizer.ok()) << json;
    EXPECT_TRUE(normalizer.value().steps.empty());
  }
}

// The base64 alphabet has neither quotes nor backslashes, so the encoded map goes into the JSON
// string without escaping.
std::string charsmap_normalizer(const std::map<std::string, std::string>& entries) {
  return R"({"type": "Precompiled", "precompiled_charsmap": ")" +
         charsmap_test::base64(charsmap_test::build_charsmap(entries)) + "\"}";
}

// A cluster of fewer than 6 bytes takes the replacement of its shortest
// mapped prefix; a longer one, or one without such a prefix, is looked up a
// code point at a time. Expected texts are the reference's on this map.
TEST(Precompiled, ClustersAsTheReference) {
  const std::string map = charsmap_normalizer({{"\uff21", "A"}, {"e\u0301", "E!"}, {"\r", " "}, {"x", ""},
                                               {"x\u0301", "X"}, {"\u0301", "~"}, {"ab", "AB"}, {"\u00e4", "ae"}});
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
    {"\uff21\u0301"sv, "A"sv},
    {"e\u0301\u0301"sv, "E!"sv},
    {"e\u0301\u0301\u0301"sv, "e~~~"sv},
    {"\r\n"sv, " "sv},
    {"xyz"sv, "yz"sv},
    {"ex\u0301"sv, "e"sv},
    {"abab"sv, "abab"sv},
    {"a\u0308"sv, "a\u0308"sv},
    {"\u00e4\u0301"sv, "ae"sv},
    {"q\u0301"sv, "q~"sv},
    {"\U0001f600\u0301"sv, "\U0001f600~"sv},
    {"\u0301\u0301"sv, "~"sv},
    {"a b"sv, "a b"sv},
    {""sv, ""sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(normalized(map, c.text), c.expected);
  }
}

// Replacements at the very end of the blob, past it, or inside a character;
// a unit whose children lie outside the array. Each is an error for the
// texts that reach it, never a read out of bounds (the sanitizer build
// checks that), and other texts pass.
TEST(Precompiled, HostileMaps) {
  std::string bytes = charsmap_test::build_charsmap({{"a", "\u00e9"}, {"b", "z"}});
  // Two bytes of the size header are enough here: the builder pads this small trie to 256 units,
  // which is 1024 bytes.
  const std::size_t trie = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);  // bytes
  const std::size_t blob = 4 + trie;  // "\u00e9\0z\0": 'b' points at offset 3
  // Returns the definition with the replacement offset of 'b' set to `value`; 'a' keeps offset 0.
  const auto with_value = [&](std::uint32_t value) {
    std::string copy = bytes;
    for (std::size_t at = 4; at < blob; at += 4) {
      std::uint32_t unit = 0;
      for (int i = 3; i >= 0; --i) unit = (unit << 8) | static_cast<unsigned char>(copy[at + i]);
      // A value unit has its top bit set and the offset below it. Only the unit of 'b' holds
      // offset 3, so nothing else is patched.
      if (unit == ((1u << 31) | 3u)) {
        unit = (1u << 31) | value;
        // Written back low byte first, the order in which the loop above read it.
        for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<char>(unit >> (8 * i));
      }
    }
    return R"({"type": "Precompiled", "precompiled_charsmap": ")" + charsmap_test::base64(copy) + "\"}";
  };
  // Control: writing the original offset back leaves a working map, so the failures below come
  // from the changed value alone.
  EXPECT_EQ(normalized(with_value(3), "ab"), "\u00e9z");
  EXPECT_EQ(normalized(with_value(5), "ab"), "\u00e9") << "the end of the blob is the empty replacement";
  // The blob is 5 bytes long, é (2), NUL, z, NUL: offset 5 is its end and still allowed, 6 lies
  // past it.
  EXPECT_NE(normalized(with_value(6), "ab").find("points outside itself"), std::string::npos);
  // Offset 1 is the second byte of é, so a replacement starting there would not be UTF-8.
  EXPECT_NE(normalized(with_value(1), "b").find("points outside itself"), std::string::npos);
  // The same map decodes and works for a text without 'b': the bad offset is found when it is
  // reached, not when the map is loaded.
  EXPECT_EQ(normalized(with_value(1), "a c"), "\u00e9 c");

  // A lone root whose children fall past the one unit there is.
  std::string root_only;
  charsmap_test::append_le32(4, root_only);
  // The only unit is zero, so the root's base is 0 and the child for a byte sits at that byte's
  // own value: 'a' would be unit 97 of an array of one.
  charsmap_test::append_le32(0, root_only);
  const std::string lone = R"({"type": "Precompiled", "precompiled_charsmap": ")" + charsmap_test::base64(root_only) + "\"}";
  EXPECT_NE(normalized(lone, "a").find("points outside itself"), std::string::npos);
  EXPECT_NE(normalized(lone, "\u00e9\u0301").find("points outside itself"), std::string::npos);
  // An empty text makes no lookup, so even this map gives no error.
  EXPECT_EQ(normalized(lone, ""), "");
}

}  // namespace
