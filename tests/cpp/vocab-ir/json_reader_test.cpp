// The strict JSON reader: grammar, string unescaping, number narrowing,
// fault positions, nesting, and agreement with the literal reference reader
// over the JSON corpus and mutations of it.
#include "vocab-ir/json_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json_corpus.h"
#include "reference/json_reference.h"

namespace {

using vocab_ir::JsonKind;
using vocab_ir::JsonNumber;
using vocab_ir::JsonReader;
using namespace std::string_literals;

// "" when `text` is one well-formed document, else the fault as rendered.
std::string skip_fault(std::string_view text) {
  // Both calls are needed: `skip_value` stops after the first value, so `[] []` passes it and only
  // `expect_end` reports the second document as trailing characters.
  JsonReader reader(text);
  if (reader.skip_value() && reader.expect_end()) return "";
  return std::string(reader.error().render());
}

// Reads every container through the decoding calls, so the nesting limit
// applies; scalars are passed over.
bool read_any(JsonReader& reader) {
  // Each callback has to consume the value it is called for, which the recursive call does; its
  // false result carries a fault out through all the enclosing containers. The default branch also
  // takes empty and malformed input, where `skip_value` sets the fault that `decode_fault`
  // renders.
  switch (reader.peek()) {
    case JsonKind::Object: return reader.read_object([&](std::string_view) { return read_any(reader); });
    case JsonKind::Array: return reader.read_array([&](std::size_t) { return read_any(reader); });
    default: return reader.skip_value();
  }
}

// Built like `skip_fault`, with only the way of reading changed, so that the two results can be
// compared as whole strings, position included.
std::string decode_fault(std::string_view text) {
  JsonReader reader(text);
  if (read_any(reader) && reader.expect_end()) return "";
  return std::string(reader.error().render());
}

// The description alone, without " at line L column C".
std::string description(const std::string& rendered) { return rendered.substr(0, rendered.rfind(" at line ")); }

// `text` is a `std::string` because one case holds a NUL byte, at which a C string would end.
// `fault` leaves out the position, so `description` has to be applied to a rendered fault before
// the two are compared.
struct SyntaxCase {
  const char* name;
  std::string text;
  const char* fault;  // "" when accepted
};

// Raw literals hand their backslashes to the reader as JSON escapes, while ordinary literals hold
// the byte itself: `"\"a\tb\""` contains a real tab. Some faults come from what is left over after
// a good value: in `0x1` the number ends after `0`, and `nulls` is `null` followed by a stray `s`,
// so both are trailing characters.
const SyntaxCase kSyntaxCases[] = {
    {"zero", "0", ""},
    {"negative zero", "-0", ""},
    {"fraction and exponent", "-1.5e+10", ""},
    {"capital exponent", "1E-2", ""},
    {"literals", "[true,false,null]", ""},
    {"nested", R"({"a":[{"b":{}}],"c":""})", ""},
    {"empty containers", "[{},[],{\"\":[]}]", ""},
    {"every escape", R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", ""},
    {"whitespace around", " \t\r\n[ 1 , 2 ]\n", ""},
    {"raw utf-8", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"", ""},
    {"repeated key", R"({"a":1,"a":2})", ""},
    {"empty text", "", "unexpected end of input"},
    {"whitespace only", " \n", "unexpected end of input"},
    {"leading zero", "01", "invalid number: leading zero"},
    {"negative leading zero", "-01", "invalid number: leading zero"},
    {"minus alone", "-", "invalid number"},
    {"no fraction digits", "1.", "invalid number"},
    {"no integer part", ".5", "expected a value"},
    {"no exponent digits", "1e", "invalid number"},
    {"signed exponent without digits", "1e+", "invalid number"},
    {"plus sign", "+1", "expected a value"},
    {"hex number", "0x1", "trailing characters"},
    {"NaN", "NaN", "expected a value"},
    {"Infinity", "[Infinity]", "expected a value"},
    {"negative Infinity", "-Infinity", "invalid number"},
    {"line comment", "[1]//c", "trailing characters"},
    {"block comment", "/*c*/[1]", "expected a value"},
    {"byte-order mark", "\xEF\xBB\xBF{}", "expected a value"},
    {"form feed", "\f[]", "expected a value"},
    {"vertical tab", "[1,\v2]", "expected a value"},
    {"no-break space", "[1,\xC2\xA0 2]", "expected a value"},
    {"literal cut short", "tru", "invalid literal"},
    {"capital literal", "True", "expected a value"},
    {"literal run on", "nulls", "trailing characters"},
    {"raw control byte", "\"a\x01z\"", "control character in a string"},
    {"raw tab", "\"a\tb\"", "control character in a string"},
    {"raw line feed", "\"a\nb\"", "control character in a string"},
    {"raw NUL", "\"a\0b\""s, "control character in a string"},
    {"unterminated string", "\"abc", "end of input inside a string"},
    {"unterminated after backslash", "\"abc\\", "end of input inside a string"},
    {"unknown escape", R"("\x41")", "invalid escape"},
    {"capital U escape", R"("\U0041")", "invalid escape"},
    {"single-quote escape", R"("\'")", "invalid escape"},
    {"short \\u", R"("\u12")", "invalid \\u escape: expected four hex digits"},
    {"non-hex \\u", R"("\u12G4")", "invalid \\u escape: expected four hex digits"},
    {"\\u at the end", R"("\u)", "invalid \\u escape: expected four hex digits"},
    {"lone high surrogate", R"("\ud800")", "lone surrogate in a \\u escape"},
    {"high surrogate then text", R"("\ud800abc")", "lone surrogate in a \\u escape"},
    {"high surrogate then other escape", R"("\ud800\u0041")", "lone surrogate in a \\u escape"},
    {"high surrogate then one-letter escape", R"("\ud800\n")", "lone surrogate in a \\u escape"},
    {"two high surrogates", R"("\ud800\ud800")", "lone surrogate in a \\u escape"},
    {"lone low surrogate", R"("\udc00")", "lone surrogate in a \\u escape"},
    {"inverted pair", R"("\udc00\ud800")", "lone surrogate in a \\u escape"},
    {"trailing comma in array", "[1,]", "trailing comma"},
    {"trailing comma in object", R"({"a":1,})", "trailing comma"},
    {"missing comma in array", "[1 2]", "expected `,` or `]`"},
    {"missing comma in object", R"({"a":1 "b":2})", "expected `,` or `}`"},
    {"missing colon", R"({"a" 1})", "expected `:`"},
    {"number key", "{1:2}", "expected a string key"},
    {"single-quoted key", "{'a':1}", "expected a string key"},
    {"unclosed array", "[1", "unexpected end of input"},
    {"unclosed object", R"({"a":1)", "unexpected end of input"},
    {"object without value", R"({"a":})", "expected a value"},
    {"mismatched closer", "[1}", "expected `,` or `]`"},
    {"leading comma", "[,1]", "expected a value"},
    {"two documents", "[] []", "trailing characters"},
    {"stray closer", "]", "expected a value"},
};

// Skipping and decoding share the grammar: both must give the same verdict
// and the same description, and the reference must agree on the verdict.
TEST(JsonReaderTest, SyntaxTable) {
  for (const SyntaxCase& c : kSyntaxCases) {
    SCOPED_TRACE(c.name);
    const std::string skipped = skip_fault(c.text);
    // For an accepted text the rendered fault is empty; `rfind` then finds nothing and `substr`
    // returns the empty string whole, which matches a `fault` of "".
    EXPECT_EQ(description(skipped), c.fault);
    // Compares the full rendering, so decoding must stop at the same line and column as skipping,
    // not merely for the same reason.
    EXPECT_EQ(decode_fault(c.text), skipped);
    const bool valid = json_reference::check(c.text) == json_reference::Verdict::Valid;
    EXPECT_EQ(valid, std::string_view(c.fault).empty());
  }
}

TEST(JsonReaderTest, FaultPositionsCountLinesAndBytes) {
  // Lines and columns start at 1 and columns count bytes: in the fifth case the two bytes of the
  // accented letter take columns 3 and 4, which puts the control byte at 5. `\r\n` advances one
  // line only. A bad escape is placed at its backslash, a trailing comma at the closer after it,
  // and an unterminated string one past the last byte.
  const std::pair<std::string, std::string> cases[] = {
      {"[1,\n  2,\n    x]", "expected a value at line 3 column 5"},
      {"", "unexpected end of input at line 1 column 1"},
      {R"(["a\qb"])", "invalid escape at line 1 column 4"},
      {"{\n\"a\":1\r\n}x", "trailing characters at line 3 column 2"},
      {"[\"\xC3\xA9\x01\"]", "control character in a string at line 1 column 5"},
      {"[1,\n]", "trailing comma at line 2 column 1"},
      {"[\n\"abc", "end of input inside a string at line 2 column 5"},
  };
  for (const auto& [text, rendered] : cases) EXPECT_EQ(skip_fault(text), rendered) << text;
}

// `ok` is true only when the literal is one whole string with nothing but whitespace after it. The
// result is a copy, so it stays valid once the reader is gone. When `ok` is false the returned
// text means nothing, and the comparisons with the reference look at `ok` first.
std::string read_one_string(std::string_view literal, bool& ok) {
  JsonReader reader(literal);
  std::string_view out;
  ok = reader.peek() == JsonKind::String && reader.read_string(out) && reader.expect_end();
  return std::string(out);
}

TEST(JsonReaderTest, StringsUnescape) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", ""},
      {R"("abc")", "abc"},
      {R"("\u0000")", "\0"s},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\/\"\\")", "/\"\\"},
      {R"("a\nb\tc\rd\be\ff")", "a\nb\tc\rd\be\ff"},
      {"\"\xF0\x9F\x98\x80 \xFF\"", "\xF0\x9F\x98\x80 \xFF"},  // bytes >= 0x80 are copied unchecked
  };
  for (const auto& [literal, expected] : cases) {
    bool ok = false;
    EXPECT_EQ(read_one_string(literal, ok), expected) << literal;
    EXPECT_TRUE(ok) << literal;
  }
}

TEST(JsonReaderTest, StringWithoutEscapeViewsTheText) {
  const std::string text = R"("a plain string, longer than one word")";
  JsonReader reader(text);
  std::string_view out;
  ASSERT_EQ(reader.peek(), JsonKind::String);
  ASSERT_TRUE(reader.read_string(out));
  // Equal addresses prove that nothing was copied: the view begins just past the opening quote and
  // is two bytes shorter than the text, one for each quote. Such a view is valid only as long as
  // `text` is.
  EXPECT_EQ(out.data(), text.data() + 1);
  EXPECT_EQ(out.size(), text.size() - 2);
}

// The word-at-a-time scan against the byte-by-byte reference: every special
// byte, and bytes on either side of the special ranges, at every position of
// strings of up to five words, with text after the string or without.
TEST(JsonReaderTest, StringScanFindsSpecialBytesAtEveryPosition) {
  // `!` and `#` are the neighbours of the quote, `[` and `]` those of the backslash, and 0x1F and
  // space lie on either side of the control-byte limit. 0x7F, 0x80 and 0xFF try the top bit. A
  // lone backslash takes the byte after it: before an `x` it is an invalid escape, before the
  // closing quote it leaves the string open.
  const std::string inserts[] = {"\\n", "\\u00e9", "\\ud83d\\ude00", "\"", "\x1F", "\x7F", "\x80", "\\",
                                 "\0"s, "\x01", " ", "\xFF", "!", "#", "[", "]"};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& insert : inserts) {
        // With 0 the text stops at the closing quote, so the scan has to cope with less than a
        // full word near the end; with 17 there are more than two words of bytes beyond the string
        // that must not be taken as part of it.
        for (const std::size_t after : {0, 17}) {
          std::string literal = "\"" + std::string(length, 'x') + "\"";
          // The 1 steps over the opening quote, so `at` equal to `length` puts the insert directly
          // before the closing quote.
          literal.insert(1 + at, insert);
          // Taken before the padding is appended, so the reference judges the literal alone. The
          // reader may see the spaces too, because `expect_end` allows trailing whitespace.
          const std::optional<std::string> expected = json_reference::decode_string(literal);
          literal.append(after, ' ');
          bool ok = false;
          const std::string got = read_one_string(literal, ok);
          // An inserted quote ends the string early and always leaves at least the original
          // closing quote behind, so `expect_end` fails; this checks that the reference refuses
          // such a literal as well.
          ASSERT_EQ(ok, expected.has_value()) << literal;
          if (ok) ASSERT_EQ(got, *expected) << literal;
        }
      }
    }
  }
}

TEST(JsonReaderTest, RandomStringsAgreeWithReference) {
  const std::string alphabet[] = {"a", " ", "\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d", "\\ude00",
                                  "\\u12", "\\x", "\"", "\t", "\xC3\xA9", "\\", "\\/"};
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes up again on the next run.
  std::mt19937 random(20240607);
  for (int round = 0; round < 20000; ++round) {
    std::string literal = "\"";
    const int pieces = static_cast<int>(random() % 20);
    for (int i = 0; i < pieces; ++i) literal += alphabet[random() % std::size(alphabet)];
    literal += "\"";
    const std::optional<std::string> expected = json_reference::decode_string(literal);
    bool ok = false;
    const std::string got = read_one_string(literal, ok);
    ASSERT_EQ(ok, expected.has_value()) << literal;
    if (ok) ASSERT_EQ(got, *expected) << literal;
  }
}

// The result is the verdict of the conversion alone. A lexeme that does not parse as one whole
// number fails the expectations here, so a caller that expects false cannot pass by way of a
// syntax fault.
bool to_float(std::string_view lexeme, float& out) {
  JsonReader reader(lexeme);
  JsonNumber number;
  EXPECT_EQ(reader.peek(), JsonKind::Number) << lexeme;
  EXPECT_TRUE(reader.read_number(number) && reader.expect_end()) << lexeme;
  return vocab_ir::json_number_to_float(number, out);
}

TEST(JsonReaderTest, NumbersNarrowToTheNearestFloat) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The largest float is about 3.40282347e38 and the rounding limit above it about 3.40282357e38,
  // so 3.40282356e38 falls back to `FLT_MAX` while 3.4028236e38 becomes infinity. A value beyond
  // the float range but within the double range is thus a success with an infinite result. The
  // last digits of the 2^60 cases show that an integral lexeme is rounded once, and the same value
  // with `.0` twice.
  const std::pair<const char*, float> cases[] = {
      {"-1", -1.0f},
      {"0.5", 0.5f},
      {"0", 0.0f},
      {"-0", -0.0f},
      {"-0.0", -0.0f},
      {"1e-400", 0.0f},     // below the double range: a zero, no fault
      {"-1e-400", -0.0f},   // of that sign
      {"10000e-330", 0.0f},
      {"1e-40", 1e-40f},    // a subnormal float
      {"1e-50", 0.0f},      // a double, too small for a float
      {"3.4028235e38", FLT_MAX},
      {"3.40282356e38", FLT_MAX},  // within half a step of the largest float
      {"3.4028236e38", kInf},
      {"3.5e38", kInf},
      {"-1e39", -kInf},
      {"1e308", kInf},
      {"16777217", 16777216.0f},  // a tie, to even
      {"18446744073709551615", 18446744073709551616.0f},
      {"-9223372036854775808", -9223372036854775808.0f},
      // 2^60 + 2^36 + 1: directly it rounds up; by way of a double it would
      // first become the tie 2^60 + 2^36 and then round to even, down.
      {"1152921573326323713", 0x1.000002p60f},
      {"1152921573326323713.0", 0x1p60f},
      {"123456789012345678901234567890", static_cast<float>(123456789012345678901234567890.0)},
  };
  for (const auto& [lexeme, expected] : cases) {
    // A start value that no case expects, so a conversion that reports success without storing
    // anything is caught, even where the answer is zero.
    float got = 1234.5f;
    ASSERT_TRUE(to_float(lexeme, got)) << lexeme;
    EXPECT_EQ(got, expected) << lexeme;
    // `0.0f == -0.0f` holds, so the comparison above cannot tell the zeros apart; the sign bit
    // does.
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << lexeme;
  }
}

TEST(JsonReaderTest, NumbersBeyondTheDoubleRangeFail) {
  // The double range ends near 1.8e308. `0.1e310` has a small leading part but is 1e309, and the
  // long digit strings pass the limit without an exponent. The last exponent is too big for a
  // 64-bit integer and must still count as out of range, not wrap round to a small one.
  for (const std::string lexeme : {"1e400"s, "-1e400"s, "0.1e310"s, "1" + std::string(400, '0'),
                                   "-1" + std::string(400, '0') + ".5", "1e99999999999999999999999"s}) {
    float got = 0;
    EXPECT_FALSE(to_float(lexeme, got)) << lexeme;
  }
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The innermost `0` is a scalar and adds no level, so `depth` is the exact number of open objects,
// as it is of open arrays in `nested_arrays`.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  return text + std::string(depth, '}');
}

TEST(JsonReaderTest, DecodedValuesNestAtMost127Deep) {
  EXPECT_EQ(decode_fault(nested_arrays(127)), "");
  EXPECT_EQ(decode_fault(nested_objects(127)), "");
  // Column 128 is the 128th opening bracket: the fault is raised on entering the level that
  // exceeds the limit, before anything inside it is read.
  EXPECT_EQ(decode_fault(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(description(decode_fault(nested_objects(128))), "recursion limit exceeded");
}

// A value skipped inside a decoded container counts the levels above it.
TEST(JsonReaderTest, SkippingAsDecodedKeepsTheLimit) {
  // The outer array is one level, so 126 inner ones reach the limit of 127 exactly and 127 exceed
  // it.
  for (const std::size_t inner : {126u, 127u}) {
    const std::string text = "[" + nested_arrays(inner) + "]";
    JsonReader reader(text);
    const bool ok = reader.read_array([&](std::size_t) { return reader.skip_decoded_value(); });
    EXPECT_EQ(ok, inner == 126) << inner;
  }
}

TEST(JsonReaderTest, SkippingHasNoDepthLimit) {
  // Deep enough that a skip which called itself for each level would be likely to run out of
  // stack. Only `skip_fault` can be used here, since `decode_fault` stops at the nesting limit.
  constexpr std::size_t kDepth = 1'000'000;
  EXPECT_EQ(skip_fault(nested_arrays(kDepth)), "");
  EXPECT_EQ(skip_fault(nested_objects(kDepth)), "");
  EXPECT_EQ(description(skip_fault(std::string(kDepth, '['))), "unexpected end of input");
}

TEST(JsonReaderTest, TypeFaultsReadScalarsFirst) {
  // A scalar is parsed before its type is reported, so `1.` and `nul` give their own syntax fault
  // and not a type fault. An array is named without being read, at the position of its bracket,
  // here column 2 after the space.
  const std::pair<const char*, const char*> cases[] = {
      {" [1]", "invalid type: an array, expected a string at line 1 column 2"},
      {"12", "invalid type: a number, expected a string at line 1 column 1"},
      {"1.", "invalid number at line 1 column 3"},
      {"nul", "invalid literal at line 1 column 1"},
      {"", "unexpected end of input at line 1 column 1"},
      {"}", "expected a value at line 1 column 1"},
  };
  for (const auto& [text, rendered] : cases) {
    JsonReader reader(text);
    ASSERT_FALSE(reader.fail_type("a string"));
    EXPECT_EQ(reader.error().render(), rendered) << text;
  }
}

// Turns every verdict but `Valid` into false, `TooDeep` included, so callers must set `TooDeep`
// aside first or a document the reference gave up on would count as refused.
bool accepted(json_reference::Verdict verdict) { return verdict == json_reference::Verdict::Valid; }

// Over the whole corpus: skipping, decoding and the reference agree, but
// where the reference gives up on depth or decoding meets its limit.
TEST(JsonReaderTest, CorpusAgreesWithReference) {
  const std::vector<json_corpus::Document> corpus = json_corpus::load();
  if (corpus.empty()) GTEST_SKIP() << "the JSON corpus is absent: " << json_corpus::corpus_dir();
  std::size_t compared = 0;
  for (const json_corpus::Document& document : corpus) {
    SCOPED_TRACE(document.name);
    const bool skipped = skip_fault(document.bytes).empty();
    const std::string decoded = decode_fault(document.bytes);
    // Skipping has no depth limit, so a document may be skipped without fault and still be refused
    // by decoding for its depth alone; in every other case the two verdicts must match.
    if (description(decoded) != "recursion limit exceeded") EXPECT_EQ(decoded.empty(), skipped);
    const json_reference::Verdict verdict = json_reference::check(document.bytes);
    if (verdict == json_reference::Verdict::TooDeep) continue;
    EXPECT_EQ(skipped, accepted(verdict));
    ++compared;
  }
  // Guards against a reference that gives up too readily: without a lower bound, the `continue`
  // above could pass over most of the corpus and the test would still succeed.
  EXPECT_GE(compared, corpus.size() - 2);  // the two documents of 50,000 and more levels
}

// Small random edits of the corpus documents, each judged by both readers.
TEST(JsonReaderTest, MutatedCorpusAgreesWithReference) {
  const std::vector<json_corpus::Document> corpus = json_corpus::load();
  if (corpus.empty()) GTEST_SKIP() << "the JSON corpus is absent: " << json_corpus::corpus_dir();
  // Drawn from bytes that mean something to the grammar: brackets, separators, quote, backslash,
  // whitespace, the parts of numbers, the letters of the three literals, one control byte and one
  // byte above 0x7F. An edit therefore often lands near a valid document.
  const std::string_view bytes = "{}[],:\"\\ \n\t0123456789eE.+-truefalsn/u\x01\x80";
  std::mt19937 random(7);
  for (const json_corpus::Document& document : corpus) {
    // Keeps 60 rounds per document affordable, and leaves out the documents of many thousand
    // levels, which are longer than this.
    if (document.bytes.size() > 4096) continue;
    for (int round = 0; round < 60; ++round) {
      std::string text = document.bytes;
      for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
        // `at` may equal the size, which lets an insertion append. Replacing and erasing need an
        // existing byte, so there they do nothing at that position, and a round can end with the
        // document unchanged.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        const char byte = bytes[random() % bytes.size()];
        switch (random() % 3) {
          case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
          case 1: if (at < text.size()) text[at] = byte; break;
          default: if (at < text.size()) text.erase(at, 1);
        }
      }
      const json_reference::Verdict verdict = json_reference::check(text);
      if (verdict == json_reference::Verdict::TooDeep) continue;
      // Only acceptance is compared, as the reference gives a verdict and no position. The message
      // carries the edited text, so a failure can be tried again by itself.
      ASSERT_EQ(skip_fault(text).empty(), accepted(verdict)) << document.name << ": " << text;
    }
  }
}

}  // namespace
