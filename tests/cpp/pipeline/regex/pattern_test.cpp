// The pattern engine: how the oracle's dialect is translated or refused, and
// the matches of constructs whose meaning differs between the dialects (the
// expected spans are the oracle's).
#include "pipeline/regex/pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "walker/code_point.h"

namespace {

using regex::Syntax;

struct TranslationCase {
  const char* pattern;
  Syntax syntax;
  const char* pcre2;  // nullptr: refused
};

const TranslationCase kTranslations[] = {
    {"'s|\\p{L}+| ?[^\\s\\p{L}]+", Syntax::FancyRegex,
     "\\x{27}s|\\p{L}+|\\x{20}?[^\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
     "\\x{202F}\\x{205F}\\x{3000}\\p{L}]+"},
    {"(a)(?:b)(?P<n>c)(?<m>d)", Syntax::FancyRegex, "(?:a)(?:b)(?:c)(?:d)"},
    {"\\s+(?!\\S)", Syntax::FancyRegex,
     "[\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]+"
     "(?![^\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
     "\\x{3000}])"},
    {"\\w", Syntax::FancyRegex, "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]"},
    {"\\w", Syntax::Oniguruma, "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{B2}\\x{B3}\\x{B9}\\x{BC}-\\x{BE}]"},
    {"[\\w-]", Syntax::Oniguruma, "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{2D}]"},
    {"\\p{Han}\\pN\\p{Letter}\\P{White_Space}", Syntax::FancyRegex, "\\p{sc:han}\\p{N}\\p{L}\\P{White_Space}"},
    {"\\d{3}+", Syntax::FancyRegex, "\\p{Nd}{3}+"},
    {"\\d{3}+", Syntax::Oniguruma, "(?:\\p{Nd}{3})+"},
    {"(ab){1,3}+", Syntax::Oniguruma, "(?:(?:ab){1,3})+"},
    {"[一-龥]\\x{1F600}\\u00e9", Syntax::FancyRegex, "[\\x{4E00}-\\x{9FA5}]\\x{1F600}\\x{E9}"},
    {"(?i:'s|'t)", Syntax::FancyRegex, "(?i:\\x{27}s|\\x{27}t)"},
    {"(?i)\\p{L}", Syntax::FancyRegex, nullptr},
    // Under case folding only the classes that hold every case of their
    // members: there the two engines agree.
    {"(?i:\\w\\p{N})", Syntax::FancyRegex, "(?i:[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]\\p{N})"},
    {"(?i)\\p{Greek}", Syntax::FancyRegex, nullptr},
    // A plain nested class is a union and stays flat; negated parts and set
    // operations take PCRE2's extended syntax, every operand and every
    // change of operator bracketed.
    {"[a[b-c]]", Syntax::FancyRegex, "[\\x{61}\\x{62}-\\x{63}]"},
    {"[^x[]y]z]", Syntax::Oniguruma, "[^\\x{78}\\x{5D}\\x{79}\\x{7A}]"},
    {"[a[^b]]", Syntax::FancyRegex, "[\\x{61}[^\\x{62}]]"},
    {"[a-z&&[^aeiou]]", Syntax::FancyRegex,
     "[[\\x{61}-\\x{7A}]&&[^\\x{61}\\x{65}\\x{69}\\x{6F}\\x{75}]]"},
    {"[a-z--b&&[a-c]]", Syntax::FancyRegex, "[[[\\x{61}-\\x{7A}]--[\\x{62}]]&&[\\x{61}-\\x{63}]]"},
    {"[^a~~b~~c]", Syntax::FancyRegex, "[^[\\x{61}]~~[\\x{62}]~~[\\x{63}]]"},
    {"[&&a]", Syntax::FancyRegex, "[[^\\x{0}-\\x{10FFFF}]&&[\\x{61}]]"},
    // Leading `-` are members, and so is a `-` after a range.
    {"[--a]", Syntax::FancyRegex, "[\\x{2D}\\x{2D}\\x{61}]"},
    {"[a-c-e]", Syntax::FancyRegex, "[\\x{61}-\\x{63}\\x{2D}\\x{65}]"},
    // POSIX classes are ASCII; a name that is none is a nested class.
    {"[[:alpha:][:^digit:]]", Syntax::FancyRegex, "[\\x{41}-\\x{5A}\\x{61}-\\x{7A}[^\\x{30}-\\x{39}]]"},
    {"[[:alpha]]", Syntax::FancyRegex, "[\\x{3A}\\x{61}\\x{6C}\\x{70}\\x{68}\\x{61}]"},
    {"[\\W]", Syntax::FancyRegex, "[[^\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]]"},
    // Oniguruma mode counts a leading `]` as closing the class when it
    // rewrites `\w`, so the word class there is the one outside classes.
    {"[]\\w]", Syntax::Oniguruma,
     "[\\x{5D}\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{B2}\\x{B3}\\x{B9}\\x{BC}-\\x{BE}]"},
    {"[\\d-x]", Syntax::FancyRegex, nullptr},
    {"[!-[]]", Syntax::FancyRegex, nullptr},
    {"[a[]b]", Syntax::FancyRegex, nullptr},
    {"\\p{sc=Unknown}\\p{Zzzz}", Syntax::FancyRegex, nullptr},
    {"[t\\p\u01a4", Syntax::FancyRegex, nullptr},
    {"[a\\", Syntax::FancyRegex, nullptr},
    {"(a)\\1", Syntax::FancyRegex, nullptr},
    {"a{2", Syntax::FancyRegex, nullptr},
    {"(?x) a", Syntax::FancyRegex, nullptr},
    {"\\Z", Syntax::FancyRegex, nullptr},
    {"(a", Syntax::FancyRegex, nullptr},
    {"a**", Syntax::FancyRegex, nullptr},
};

TEST(TranslatePattern, Table) {
  for (const TranslationCase& c : kTranslations) {
    SCOPED_TRACE(c.pattern);
    auto translation = regex::translate_pattern(c.pattern, c.syntax);
    if (!c.pcre2) {
      ASSERT_FALSE(translation.ok());
      EXPECT_NE(translation.error().render().find(c.pattern), std::string_view::npos);
      continue;
    }
    ASSERT_TRUE(translation.ok()) << translation.error().render();
    EXPECT_EQ(translation.value().pcre2_pattern, c.pcre2);
    EXPECT_EQ(translation.value().multi_line, c.syntax == Syntax::Oniguruma);
  }
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

struct MatchCase {
  const char* pattern;
  Syntax syntax;
  const char* text;
  Spans spans;
};

const MatchCase kMatches[] = {
    // Oniguruma's word class: ½ in, the joiner out; Rust's the other way.
    {"\\w+", Syntax::Oniguruma, "a\u00bdb\u200dc", {{0, 4}, {7, 8}}},
    {"\\w+", Syntax::FancyRegex, "a\u00bdb\u200dc", {{0, 1}, {3, 8}}},
    // `$` never before a final newline; lines only in Oniguruma mode.
    {"b+$", Syntax::FancyRegex, "bb\nbb\n", {}},
    {"b+$", Syntax::Oniguruma, "bb\nbb\n", {{0, 2}, {3, 5}}},
    {"^", Syntax::Oniguruma, "a\n", {{0, 0}, {2, 2}}},
    // Possessive in Rust syntax, a repeated repetition in Oniguruma's.
    {"\\d{3}+", Syntax::FancyRegex, "12345678", {{0, 3}, {3, 6}}},
    {"\\d{3}+", Syntax::Oniguruma, "12345678", {{0, 6}}},
    // White_Space exactly: no U+180E, no U+200B.
    {"\\s+", Syntax::FancyRegex, "\u180e\u200b \t\u3000\u0085x", {{6, 13}}},
    // Simple case folding: long s and the Kelvin sign.
    {"(?i)s+|k", Syntax::FancyRegex, "\u017fS k\u212a", {{0, 3}, {4, 5}, {5, 8}}},
    // Empty matches: none where the previous match ended.
    {"a*", Syntax::FancyRegex, "baab", {{0, 0}, {1, 3}, {4, 4}}},
    {"", Syntax::FancyRegex, "\u00e9a", {{0, 0}, {2, 2}, {3, 3}}},
    {"\\s+(?!\\S)|\\s+", Syntax::FancyRegex, "a   b  ", {{1, 3}, {3, 4}, {5, 7}}},
    // Set operations; under case folding each operand is folded first.
    {"[\\p{L}&&[^\\p{Han}]]+", Syntax::FancyRegex, "ab\u6f22c", {{0, 2}, {5, 6}}},
    {"(?i)[a-z&&[^k]]+", Syntax::FancyRegex, "ak\u212a\u017fb", {{0, 1}, {5, 8}}},
};

TEST(FindAll, MatchesAsTheOracle) {
  for (const MatchCase& c : kMatches) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    auto pattern = regex::compile_pattern(c.pattern, c.syntax);
    ASSERT_TRUE(pattern.ok()) << pattern.error().render();
    Spans spans;
    ASSERT_TRUE(regex::find_all(pattern.value(), c.text, [&](std::size_t b, std::size_t e) { spans.emplace_back(b, e); }).ok());
    EXPECT_EQ(spans, c.spans);
  }
}

// A pattern whose first bytes PCRE2 lists answers a text with none of them
// without a search: the same matches as the search on random spans, with
// and without such bytes. The patterns: classes of ASCII and beyond,
// caseless letters, alternations, a look-behind before the first
// character, and some with no list (empty matches, a property class, a
// line start, one first byte), which must search as before.
TEST(FindAll, FirstByteFilterAgreesWithTheSearch) {
  struct FilterCase {
    const char* pattern;
    bool listed;  // PCRE2 lists the first bytes
  };
  const FilterCase kCases[] = {
      {"[0-9][0-9][0-9]", true}, {"\\p{N}+", false}, {"(?i:ab|\u00E9)", true}, {"(?<=a)[bc]", true},
      {"\u4E2D|x\\d", true},  {"\\s+(?!\\S)", true}, {"a*", false}, {"(?m)^b", false}, {"ab", false},
  };
  const std::u32string alphabet = U"ab1 \u00E9\u00C9\u4E2D\u0663x\nBc";
  std::mt19937 random(20261221);
  for (const FilterCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    auto compiled = regex::compile_pattern(c.pattern);
    ASSERT_TRUE(compiled.ok()) << compiled.error().render();
    EXPECT_EQ(compiled.value().first_bytes_known, c.listed);
    regex::Pattern searched = compiled.value();
    searched.first_bytes_known = false;
    for (int round = 0; round < 400; ++round) {
      std::string text;
      for (std::size_t n = random() % 10; n > 0; --n) {
        char buffer[4];
        text.append(buffer, walker::encode_code_point(alphabet[random() % alphabet.size()], buffer));
      }
      Spans want, got;
      ASSERT_TRUE(regex::find_all(searched, text, [&](std::size_t b, std::size_t e) { want.emplace_back(b, e); }).ok());
      ASSERT_TRUE(regex::find_all(compiled.value(), text, [&](std::size_t b, std::size_t e) { got.emplace_back(b, e); }).ok());
      ASSERT_EQ(got, want) << text;
    }
  }
}

TEST(CompilePattern, EngineErrorsNameThePattern) {
  auto pattern = regex::compile_pattern("\\p{NoSuchScript}");
  ASSERT_FALSE(pattern.ok());
  EXPECT_NE(pattern.error().render().find("\\p{NoSuchScript}"), std::string_view::npos);
}

TEST(FindAll, DeepBacktrackingGetsALargerStack) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "ab";
  auto pattern = regex::compile_pattern("(?:a|bc?)*(?=x)|(?:a|b)+");
  ASSERT_TRUE(pattern.ok());
  Spans spans;
  ASSERT_TRUE(regex::find_all(pattern.value(), text, [&](std::size_t b, std::size_t e) { spans.emplace_back(b, e); }).ok());
  EXPECT_EQ(spans, (Spans{{0, text.size()}}));
}

TEST(FindAll, LongTextNeedsNoLargeStack) {
  const std::string text(1 << 20, ' ');
  auto pattern = regex::compile_pattern("\\s+(?!\\S)|\\s+");
  ASSERT_TRUE(pattern.ok());
  Spans spans;
  ASSERT_TRUE(regex::find_all(pattern.value(), text, [&](std::size_t b, std::size_t e) { spans.emplace_back(b, e); }).ok());
  EXPECT_EQ(spans, (Spans{{0, text.size()}}));
}

}  // namespace
