// Every hand-written scanner against PCRE2 running the pattern it stands
// for: the same matches, and the same pieces of an Isolated split (for the
// sequence scanner, of the splits one after the other), on the real
// corpora, on seeded random text drawn from every kind of character, and on
// every code point between the characters that steer the branches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/regex/block_driver.h"
#include "pipeline/regex/char_class.h"
#include "pipeline/regex/pattern.h"
#include "support/test_files.h"
#include "walker/code_point.h"

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

const char* const kScannedPatterns[] = {
    "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+",
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
    "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
    "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,2}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
    "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}+| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
    "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "\\p{N}{1,3}",
    "[\u4E00-\u9FA5\u3040-\u309F\u30A0-\u30FF]+",
    "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\r\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
    "?[\\p{P}\\p{S}]+[\r\n]*|\\s*[\r\n]+|\\s+(?!\\S)|\\s+",
    "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\\r\\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
    "?[\\p{P}\\p{S}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+"
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+"
    "[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n/]*|"
    "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+|"
    "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*|\\p{N}|"
    " ?[^\\s\\p{L}\\p{N}]+[\\r\\n/]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
    "[\\p{Han}]+|[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]*"
    "[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\\r\\n\\p{L}\\p{N}]?"
    "[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}&&[^\\p{Han}]]*"
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+",
};

Spans matches(const regex::Pattern& pattern, std::string_view text) {
  Spans spans;
  EXPECT_TRUE(regex::find_all(pattern, text, [&](std::size_t b, std::size_t e) { spans.emplace_back(b, e); }).ok());
  return spans;
}

// DeepSeek's three patterns, which one scanner runs as a sequence of
// Isolated splits (both spellings of the last).
const char* const kDeepseekSequences[][3] = {
    {"\\p{N}{1,3}", "[\u4E00-\u9FA5\u3040-\u309F\u30A0-\u30FF]+", kScannedPatterns[7]},
    {"\\p{N}{1,3}", "[\u4E00-\u9FA5\u3040-\u309F\u30A0-\u30FF]+", kScannedPatterns[8]},
};

// A scanner and the PCRE2 patterns it stands for: one pattern, or a
// sequence of Isolated splits.
struct Engines {
  regex::Pattern scanner;             // unset (scanner.kind None) for a sequence
  regex::Scanner sequence;            // set for a sequence
  std::vector<regex::Pattern> pcre2;  // scanners off
};

regex::Pattern without_scanner(const char* text, regex::Syntax syntax) {
  auto pattern = regex::compile_pattern(text, syntax);
  EXPECT_TRUE(pattern.ok()) << text;
  regex::Pattern plain = pattern.ok() ? pattern.value() : regex::Pattern{};
  plain.scanner = {};
  return plain;
}

std::vector<Engines> all_engines(bool both_syntaxes = true) {
  std::vector<Engines> engines;
  for (const regex::Syntax syntax : {regex::Syntax::FancyRegex, regex::Syntax::Oniguruma}) {
    if (!both_syntaxes && syntax == regex::Syntax::Oniguruma) continue;
    for (const char* text : kScannedPatterns) {
      auto pattern = regex::compile_pattern(text, syntax);
      EXPECT_TRUE(pattern.ok()) << text;
      if (!pattern.ok()) continue;
      EXPECT_NE(pattern.value().scanner.kind, regex::ScannerKind::None) << text;
      engines.push_back({pattern.value(), {}, {without_scanner(text, syntax)}});
    }
    for (const auto& patterns : kDeepseekSequences) {
      const std::string_view texts[] = {patterns[0], patterns[1], patterns[2]};
      Engines sequence{{}, regex::recognize_isolated_sequence(texts), {}};
      EXPECT_EQ(sequence.sequence.kind, regex::ScannerKind::DeepseekSequence);
      for (const char* text : patterns) sequence.pcre2.push_back(without_scanner(text, syntax));
      engines.push_back(std::move(sequence));
    }
  }
  return engines;
}

// The pieces of an Isolated split with `found` as its matches, as ends.
void add_isolated_pieces(const Spans& found, std::uint32_t begin, std::uint32_t end, std::vector<std::uint32_t>& ends) {
  std::uint32_t previous = begin;
  for (const auto& [b, e] : found) {
    if (begin + b != previous) ends.push_back(begin + static_cast<std::uint32_t>(b));
    if (e != b) ends.push_back(begin + static_cast<std::uint32_t>(e));
    previous = begin + static_cast<std::uint32_t>(e);
  }
  if (previous != end) ends.push_back(end);
}

// The pieces of Isolated splits by `patterns`, each run on the pieces of the
// one before, as piece ends: the literal reading of a sequence. `first` is
// the first pattern's matches on the whole text.
std::vector<std::uint32_t> isolated_reference(const std::vector<regex::Pattern>& patterns, const Spans& first,
                                              std::string_view text) {
  std::vector<std::uint32_t> ends;
  if (text.empty()) return ends;
  add_isolated_pieces(first, 0, static_cast<std::uint32_t>(text.size()), ends);
  for (std::size_t p = 1; p < patterns.size(); ++p) {
    std::vector<std::uint32_t> next;
    std::uint32_t begin = 0;
    for (const std::uint32_t end : ends) {
      add_isolated_pieces(matches(patterns[p], text.substr(begin, end - begin)), begin, end, next);
      begin = end;
    }
    ends = std::move(next);
  }
  return ends;
}

template <class T>
std::string first_difference(const std::vector<T>& want, const std::vector<T>& got, std::string_view what,
                             std::string_view text, std::size_t (*offset)(const T&)) {
  if (want == got) return "";
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const std::size_t at = i < want.size() ? offset(want[i]) : i < got.size() ? offset(got[i]) : 0;
  return std::string(what) + ": first difference at byte " + std::to_string(at) + " near \"" +
         std::string(text.substr(at >= 8 ? at - 8 : 0, 24)) + "\"";
}

// First difference between the engines on `text`, or "" when they agree:
// the matches of a single pattern, and the pieces of its Isolated split or
// of the sequence.
std::string compare(const Engines& engines, std::string_view text) {
  std::string what = "pattern " + engines.pcre2.back().source;
  if (engines.pcre2.size() > 1) what += " after " + std::to_string(engines.pcre2.size() - 1) + " more";
  const Spans first = matches(engines.pcre2[0], text);
  if (engines.sequence.kind == regex::ScannerKind::None) {
    const std::string difference =
        first_difference(first, matches(engines.scanner, text), what, text,
                         +[](const std::pair<std::size_t, std::size_t>& span) { return span.first; });
    if (!difference.empty()) return difference;
  }
  std::vector<std::uint32_t> pieces;
  const regex::Scanner& scanner =
      engines.sequence.kind == regex::ScannerKind::None ? engines.scanner.scanner : engines.sequence;
  regex::isolated_pieces(scanner, text, pieces);
  return first_difference(isolated_reference(engines.pcre2, first, text), pieces, what + " (pieces)", text,
                          +[](const std::uint32_t& end) { return static_cast<std::size_t>(end); });
}

void append_utf8(std::string& out, char32_t cp) {
  char buffer[4];
  out.append(buffer, walker::encode_code_point(cp, buffer));
}

// Random text: mostly the characters the patterns branch on (spaces, line
// breaks, apostrophes, slashes, letters of s t r e v m l d and their
// capitals, ſ, titlecase and modifier letters, digits, ASCII punctuation,
// kana punctuation and marks, Han of every category it spans: letters,
// numbers, symbols, punctuation, marks), and random code points of every
// plane.
std::string random_characters(std::mt19937& random, std::size_t length) {
  static constexpr char32_t kSteering[] = {
      ' ', ' ', ' ', '\n', '\r', '\t', '\'', 's', 'S', 't', 'r', 'e', 'E', 'v', 'm', 'l', 'L', 'd', 'x', '7', '.',
      '!', '-', '_', 0x17F, 0xA0, 0x3000, 0x2028, 0x85, 0x0301, 0x200D, 0x4E00, 0x3042, 0x30A2, 0x2167, 0xBD, 0xB2,
      0x661, 0x1F600, 0xFF01, 0x0E01, 0x0E31, 0x30FB, 0x309B, 0x3099, 0x3040, '/', 'A', 0x1C5, 0x2B0, 0x30FC, 0x903,
      0x3005, 0x3007, 0x2E80, 0x16FE2, 0x16FF0, 0x20000};
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned pick = random() % 4;
    char32_t cp;
    if (pick < 3) {
      cp = kSteering[random() % std::size(kSteering)];
    } else {
      do {
        cp = random() % 0x110000;
      } while (cp >= 0xD800 && cp <= 0xDFFF);
    }
    append_utf8(out, cp);
  }
  return out;
}

// Random text in runs of one kind, as words, numbers, punctuation and
// spacing come in real text but with every length: ASCII letter runs that
// end anywhere in or beyond an eight-byte word and at the end of the text,
// letters beyond ASCII inside and after ASCII ones, runs of punctuation,
// apostrophes and contractions in both cases, mixtures of \r, \n and other
// spaces, capitals mixed with the letters and marks that count as both
// capital and small (Lm, Lo, M) in runs of either case, Han of each
// category among letters, marks and apostrophes.
std::string random_runs(std::mt19937& random, std::size_t length) {
  static const std::u32string kKinds[] = {
      U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
      U"etaoinshrdlu",
      U"!\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~",
      U"'''.,",
      U"     \t\r\n\n\v\f\u00A0\u3000\u2028",
      U"0123456789\u00B2\u0663\u2167",
      U"\u00E9\u00DF\u0416\u03C9\u4E2D\u30A2\uD55C\U0001D400\u0301\u0E31\u30FB\u3040",
      U"ABCXYZ\u00C9\u0416\u01C5\u02B0\u30FC\u4E2D\u0301\u0903abc",
      U"\u4E2D\u3005\u3007\u2E80\U00016FE2\U00016FF0\U00020000\u30A2\u02B0\u0301aA'\u00E9",
      std::u32string(U"\u007F\u200D\U0001F600") + U'\0',
  };
  static const char* const kContractions[] = {"'s", "'S", "'t", "'re", "'RE", "'ve", "'m", "'ll", "'Ll", "'d", "'\u017F"};
  std::string out;
  while (out.size() < length) {
    const std::size_t kind = random() % (std::size(kKinds) + 1);
    if (kind == std::size(kKinds)) {
      out += kContractions[random() % std::size(kContractions)];
      continue;
    }
    const std::u32string& alphabet = kKinds[kind];
    for (std::size_t n = 1 + random() % 12; n > 0; --n) append_utf8(out, alphabet[random() % alphabet.size()]);
  }
  return out;
}

// Random text of several blocks of 64 bytes, as the scanners that read
// ASCII a block at a time see it: runs of ASCII kinds (controls among them,
// and slashes mixed with line breaks, which punctuation may take after it)
// and contractions that fall anywhere across the blocks' edges, and now and
// then a character
// beyond ASCII (sometimes whitespace), which sends a block back to the
// character loop, before, inside and after the ASCII runs.
std::string random_ascii_runs(std::mt19937& random, std::size_t length) {
  static const char* const kKinds[] = {
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", "etaoinshrdlu", "!\"#$%&()*+,-./:;<=>?@[\\]^_`{|}~",
      "''''.,", "       \t\r\n\n\v\f", "0123456789", "\x01\x1F\x7F", "//\n\r",
  };
  static const char* const kContractions[] = {"'s", "'t", "'re", "'ve", "'m",  "'ll", "'d",
                                              "'S", "'r", "'l", "'rE", "'LL", "'Ve", "'D"};
  static constexpr char32_t kBeyondAscii[] = {0xE9, 0x416, 0x4E2D, 0xA0, 0x3000, 0x85, 0x1F600, 0x0301, 0xB2};
  std::string out;
  while (out.size() < length) {
    const std::size_t kind = random() % (std::size(kKinds) + 2);
    if (kind == std::size(kKinds)) {
      out += kContractions[random() % std::size(kContractions)];
    } else if (kind == std::size(kKinds) + 1) {
      if (random() % 8 == 0) append_utf8(out, kBeyondAscii[random() % std::size(kBeyondAscii)]);
    } else {
      const std::string_view alphabet = kKinds[kind];
      for (std::size_t n = 1 + random() % 12; n > 0; --n) out += alphabet[random() % alphabet.size()];
    }
  }
  return out;
}

struct RandomText {
  const char* name;
  std::string (*make)(std::mt19937&, std::size_t);
  std::size_t most_bytes;
};

void PrintTo(const RandomText& text, std::ostream* out) { *out << text.name; }

class ScannerRandom : public testing::TestWithParam<RandomText> {};

TEST_P(ScannerRandom, AgreesWithPcre2) {
  const std::vector<Engines> engines = all_engines();
  std::mt19937 random(20260519);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = GetParam().make(random, 1 + random() % GetParam().most_bytes);
    for (const Engines& pair : engines) {
      const std::string difference = compare(pair, text);
      ASSERT_EQ(difference, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ScannerDifferential, ScannerRandom,
                         testing::Values(RandomText{"Characters", &random_characters, 64},
                                         RandomText{"Runs", &random_runs, 64},
                                         RandomText{"AsciiBlocks", &random_ascii_runs, 300}),
                         [](const testing::TestParamInfo<RandomText>& info) { return info.param.name; });

// The exceptions of the block scanners, which carry state from one block
// to the next, at every offset around the first block's end and with each
// kind of text before and after them.
TEST(ScannerDifferential, ExceptionsAcrossBlockEdges) {
  const std::vector<Engines> engines = all_engines(false);
  const char* const kSnippets[] = {
      "'s", "'re", "'ll'd", ".\n\n\nx", ".\r\n  \n x", "\n  \t\n  x", "\n \u3000\n x", "1234567", "12\u0663456",
      "\x01\x02x", "  \x01", " .x", "..x", "\t.x", "  \u00E9", "\x01\u0301", "'Sx", "'REx", "'xy", "  1",
      "aBc", "ABCd", "x's's", "x'rEx", "./\n/\n/x", "./\r/.x", "\n/\nx", "'s'd's",
  };
  for (const char* filler : {"x", "A", " ", ".", "/", "\n"}) {
    for (const char* snippet : kSnippets) {
      for (std::size_t offset = 56; offset <= 72; ++offset) {
        std::string text;
        for (std::size_t i = 0; i < offset; ++i) text += filler;
        text += snippet;
        for (std::size_t i = 0; i < 20; ++i) text += filler;
        for (const Engines& pair : engines) ASSERT_EQ(compare(pair, text), "") << "offset " << offset;
      }
    }
  }
}

// Texts shorter than kShortText go to the character loop whole, longer
// ones a block at a time: every length from one byte to past two blocks,
// cut from mixed text at many offsets, as plans that cut before the
// scanner (by script, digits or punctuation) hand it spans.
TEST(ScannerDifferential, SpansOfEveryLengthAroundTheShortPath) {
  const std::vector<Engines> engines = all_engines(false);
  std::mt19937 random(20261220);
  const std::string texts[] = {random_ascii_runs(random, 400), random_runs(random, 400),
                               "In the beginning God created the heaven and the earth. 1:2 And the earth was "
                               "without form, and void; and darkness was upon the face of the deep. \u00C9t\u00E9 "
                               "\u4E2D\u6587 \u041F\u0440\u0438\u0432\u0435\u0442 it's 12345 'll  \n\n  x"};
  const auto boundary = [](const std::string& text, std::size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  for (const std::string& text : texts) {
    for (std::size_t begin = 0; begin < 72; begin += 5) {
      if (!boundary(text, begin)) continue;
      for (std::size_t length = 1; length <= 2 * 64 + 8 && begin + length <= text.size(); ++length) {
        if (!boundary(text, begin + length)) continue;
        const std::string_view span = std::string_view(text).substr(begin, length);
        for (const Engines& pair : engines) {
          ASSERT_EQ(compare(pair, span), "") << "begin " << begin << " length " << length;
        }
      }
    }
  }
}

// Each code point, doubled, between steering characters, so every class
// test of every branch sees every character (the syntax changes nothing
// here, so one is enough).
TEST(ScannerDifferential, EveryCodePointInContext) {
  const std::vector<Engines> engines = all_engines(false);
  const char* const kContexts[][2] = {{"a", "a"}, {" ", "1"}, {"'", "\r\n"}, {"A", "A"}, {"\u4E2D", "\u0301"}};
  std::string text;
  for (const auto& [before, after] : kContexts) {
    text.clear();
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      text += before;
      append_utf8(text, cp);
      append_utf8(text, cp);
      text += after;
    }
    for (const Engines& pair : engines) ASSERT_EQ(compare(pair, text), "") << "context " << before << after;
  }
}

// Published files spell the line breaks of these patterns as escapes or as
// the characters themselves: each pattern with its escapes turned into the
// characters is the same scanner, and PCRE2 reads both spellings alike.
TEST(ScannerDifferential, LineBreaksSpelledAsCharacters) {
  std::mt19937 random(20261219);
  const std::string text = random_runs(random, 4000);
  for (const char* escaped : kScannedPatterns) {
    std::string literal;
    for (const char* c = escaped; *c != '\0'; ++c) {
      if (c[0] == '\\' && (c[1] == 'r' || c[1] == 'n')) {
        literal += c[1] == 'r' ? '\r' : '\n';
        ++c;
      } else {
        literal += *c;
      }
    }
    if (literal == escaped) continue;
    for (const regex::Syntax syntax : {regex::Syntax::FancyRegex, regex::Syntax::Oniguruma}) {
      const auto want = regex::compile_pattern(escaped, syntax);
      const auto got = regex::compile_pattern(literal, syntax);
      ASSERT_TRUE(want.ok() && got.ok()) << escaped;
      const regex::Scanner& a = want.value().scanner;
      const regex::Scanner& b = got.value().scanner;
      EXPECT_TRUE(a.kind == b.kind && a.cap == b.cap && a.contractions == b.contractions && a.slashes == b.slashes &&
                  a.han == b.han)
          << escaped;
      EXPECT_EQ(matches(without_scanner(literal.c_str(), syntax), text),
                matches(without_scanner(escaped, syntax), text))
          << escaped;
    }
  }
}

TEST(ScannerDifferential, RealCorpora) {
  const auto folder = test_files::data_folder() / "text";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no data folder at " << folder;
  const std::vector<Engines> engines = all_engines();
  for (const char* name : test_files::kCorpora) {
    const std::string text = test_files::read_file(folder / name);
    for (const Engines& pair : engines) ASSERT_EQ(compare(pair, text), "") << name;
  }
}

}  // namespace
