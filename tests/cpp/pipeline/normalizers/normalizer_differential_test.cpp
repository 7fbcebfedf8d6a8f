// Every fast path of the normalizers against its plain version
// (tests/cpp/reference/normalizer_reference.h) on random text built to
// reach the hard cases (marks, Hangul, CJK, emoji sequences, controls, CR LF,
// every whitespace) and on the real texts of the shared data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "walker/differential_support.h"
#include "pipeline/normalizers/bert.h"
#include "pipeline/normalizers/charsmap_builder.h"
#include "pipeline/normalizers/normalizer.h"
#include "pipeline/normalizers/precompiled.h"
#include "pipeline/normalizers/replace.h"
#include "pipeline/normalizers/simple_steps.h"
#include "pipeline/normalizers/unicode_form.h"
#include "reference/normalizer_reference.h"

namespace {

using normalizers::UnicodeForm;

std::vector<std::string> random_texts(std::size_t count, unsigned seed) {
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x20, 0x7E},     {0x20, 0x7E},    {0x00, 0x1F},       {0x80, 0xFF},     {0x100, 0x24F},
      {0x300, 0x36F},   {0x370, 0x3FF},  {0x591, 0x5C7},     {0x600, 0x6FF},   {0x900, 0x97F},
      {0x1100, 0x11FF}, {0x1CD0, 0x1CFA}, {0x1E00, 0x1EFF},  {0x2000, 0x206F}, {0x3000, 0x303F},
      {0x4E00, 0x4E3F}, {0xAC00, 0xAC3F}, {0xF900, 0xF93F},  {0xFB00, 0xFB4F}, {0xFE00, 0xFE0F},
      {0xFF00, 0xFFEF}, {0x1F1E6, 0x1F1FF}, {0x1F300, 0x1F64F}, {0x1F3FB, 0x1F3FF}, {0x20000, 0x2003F},
      {0xE0020, 0xE007F}, {0x10000, 0x10FFFF},
  };
  const char32_t specials[] = {U' ', U'\t', U'\n', U'\r', 0x200D, 0x200B, 0x0130, 0x03A3, 0x212B, 0x0344,
                               0x0F73, 0xFFFD, 0x00A0, 0x0085, 0x1680, 0x180E, 0xFEFF, 0x2581, U'A', U'e'};
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<char32_t> cps;
    const std::size_t length = random() % 40;
    for (std::size_t j = 0; j < length; ++j) {
      char32_t c;
      if (random() % 4 == 0) {
        c = specials[random() % std::size(specials)];
      } else {
        const auto& [low, high] = ranges[random() % ranges.size()];
        c = low + static_cast<char32_t>(random() % (high - low + 1));
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = U'?';
      cps.push_back(c);
    }
    texts.push_back(reference::utf8(cps));
  }
  return texts;
}

// The lines of the real texts, when the data folder is there.
std::vector<std::string> real_lines() {
  std::vector<std::string> lines;
  for (const char* name : {"text/austen.txt", "text/kjv.txt", "text/vim-tutor-multilingual.txt"}) {
    const auto path = differential::data_file(name);
    if (!path) continue;
    std::ifstream in(*path, std::ios::binary);
    for (std::string line; lines.size() < 12000 && std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> all_texts() {
  std::vector<std::string> texts = random_texts(12000, 7);
  for (std::string& line : real_lines()) texts.push_back(std::move(line));
  return texts;
}

// `text` followed by bytes that are not its own, as the caller's buffer may
// go on: a fast path that reads past the end sees them and goes wrong.
struct Guarded {
  explicit Guarded(const std::string& text)
      : buffer(text + "\xe4\xb8\xadQ\xcc\x81"), view(buffer.data(), text.size()) {}
  std::string buffer;
  std::string_view view;
};

TEST(NormalizerDifferential, Bert) {
  const std::vector<std::string> texts = all_texts();
  for (unsigned bits = 0; bits < 16; ++bits) {
    const normalizers::BertOptions options{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    SCOPED_TRACE(bits);
    for (const std::string& text : texts) {
      std::string fast;
      normalizers::append_bert(options, Guarded(text).view, fast);
      ASSERT_EQ(fast, reference::bert(options, text)) << differential::escaped(text);
    }
  }
}

// The quick check and the segmented forms against utf8proc over whole texts.
TEST(NormalizerDifferential, Forms) {
  std::vector<std::string> texts = all_texts();
  // Long texts, where segments meet: random texts joined.
  for (std::size_t i = 0; i + 50 < 12000; i += 50) {
    std::string joined;
    for (std::size_t j = i; j < i + 50; ++j) joined += texts[j];
    texts.push_back(joined);
  }
  for (const UnicodeForm form : {UnicodeForm::Nfc, UnicodeForm::Nfd, UnicodeForm::Nfkc, UnicodeForm::Nfkd}) {
    std::size_t quick = 0;
    for (const std::string& text : texts) {
      const std::string plain = reference::normal_form(form, text);
      const Guarded guarded(text);
      std::string fast;
      normalizers::append_normal_form(form, guarded.view, fast, nullptr);
      ASSERT_EQ(fast, plain) << differential::escaped(text);
      if (!normalizers::is_quick_normal(form, guarded.view)) continue;
      ++quick;
      ASSERT_EQ(plain, text) << differential::escaped(text);
    }
    EXPECT_GT(quick, 0u) << "the quick check passes some text";
  }
}

// Each step alone and again with a stop flag that is never set, which reads
// a long text block by block: among the texts, long ones whose first change
// comes after the first block or whose block edge falls inside a character.
TEST(NormalizerDifferential, CodePointSteps) {
  std::vector<std::string> texts = all_texts();
  const std::string edge(65535, 'a');
  for (const char* tail : {"\u00C9\u0301b", "\u0301\u0301", "\U0001F600A", "\u00A0\x01", "bcd"}) {
    texts.push_back(edge + tail + std::string(70'000, 'z'));
    texts.push_back(std::string(150'000, 'q') + tail);
  }
  const std::atomic<bool> never{false};
  for (const std::string& text : texts) {
    const std::vector<char32_t> cps = reference::code_points(text);
    const std::string lowered = reference::utf8(reference::lowercase(cps));
    std::vector<char32_t> kept;
    for (const char32_t c : cps) {
      if ((normalizers::char_flags(c) & normalizers::kMarkUnicode9) == 0) kept.push_back(c);
    }
    // NMT: the C0/C1 controls it removes, the spaces and invisible characters it makes a space.
    std::vector<char32_t> nmt;
    for (const char32_t c : cps) {
      if ((c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F || c == 0x8F || c == 0x9F) {
        continue;
      }
      const bool space = c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x1680 ||
                         (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF ||
                         c == 0xFFFD;
      nmt.push_back(space ? U' ' : c);
    }
    const Guarded guarded(text);
    for (const std::atomic<bool>* stop : {static_cast<const std::atomic<bool>*>(nullptr), &never}) {
      const auto check = [&](bool changed, const std::string& fast, const std::string& plain) {
        ASSERT_EQ(changed ? fast : text, plain) << differential::escaped(text.substr(0, 200));
        ASSERT_EQ(changed, plain != text) << differential::escaped(text.substr(0, 200));
      };
      std::string out;
      check(normalizers::apply_lowercase(guarded.view, out, stop), out, lowered);
      out.clear();
      check(normalizers::apply_strip_accents(guarded.view, out, stop), out, reference::utf8(kept));
      out.clear();
      check(normalizers::apply_nmt(guarded.view, out, stop), out, reference::utf8(nmt));
    }
  }
}

// The ASCII table and the fresh break state per cluster against a cluster
// walk over the whole text, on a crafted map and on a real one.
TEST(NormalizerDifferential, Precompiled) {
  std::vector<std::string> maps = {charsmap_test::build_charsmap(
      {{"\uff21", "A"}, {"e\u0301", "E!"}, {"\r", " "}, {"\r\n", "CRLF"}, {"x", ""}, {"\u0301", "~"}, {"a", "b"},
       {"\U0001F1EB\U0001F1F7", "FR"}, {"\u200d", ""}, {"\u1100\u1161", "ga"}})};
  if (const auto t5 = differential::data_file("tokenizers/t5-base.json")) {
    std::ifstream in(*t5, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto document = definition::parse_json_document(text.str());
    ASSERT_TRUE(document.ok());
    const definition::JsonValue* normalizer_value = definition::find_member(document.value().root, "normalizer");
    ASSERT_NE(normalizer_value, nullptr);
    const definition::JsonValue& steps = *definition::find_member(*normalizer_value, "normalizers");
    // Decoded through the normalizer, to reach its map.
    auto normalizer = normalizers::decode_normalizer(document.value(), steps.items.at(0));
    ASSERT_TRUE(normalizer.ok());
    const auto& step = std::get<normalizers::PrecompiledStep>(normalizer.value().steps.at(0));
    std::string bytes;
    charsmap_test::append_le32(static_cast<std::uint32_t>(step.map->units.size() * 4), bytes);
    for (const std::uint32_t unit : step.map->units) charsmap_test::append_le32(unit, bytes);
    maps.push_back(bytes + step.map->replacements);
  }
  const std::vector<std::string> texts = all_texts();
  for (const std::string& bytes : maps) {
    auto map = normalizers::decode_charsmap(bytes);
    ASSERT_TRUE(map.ok());
    for (const std::string& text : texts) {
      std::string fast;
      bool changed = false;
      ASSERT_TRUE(normalizers::apply_charsmap(map.value(), Guarded(text).view, fast, changed).ok());
      const std::optional<std::string> plain = reference::charsmap(map.value(), text);
      ASSERT_TRUE(plain.has_value());
      ASSERT_EQ(fast, *plain) << differential::escaped(text);
      if (!changed) ASSERT_EQ(fast, text) << differential::escaped(text);
    }
  }
}

// The scanner for runs of spaces against the regex engine.
TEST(NormalizerDifferential, SpaceRuns) {
  std::vector<std::string> texts = all_texts();
  std::mt19937 random(11);
  for (std::size_t i = 0; i < 5000; ++i) {
    std::string text;
    for (std::size_t j = random() % 30; j > 0; --j) text += " \t\u00a0a\u3000"[random() % 5 < 3 ? 0 : 4];
    texts.push_back(text);
  }
  for (const char* pattern : {" {2,}", " +", " {3,}", " {1,}"}) {
    SCOPED_TRACE(pattern);
    auto fast = normalizers::make_regex_replace(pattern, regex::Syntax::FancyRegex, "_");
    auto plain = normalizers::make_plain_regex_replace(pattern, regex::Syntax::FancyRegex, "_");
    ASSERT_TRUE(fast.ok() && plain.ok());
    ASSERT_EQ(fast.value().kind, normalizers::ReplaceKind::SpaceRuns);
    for (const std::string& text : texts) {
      std::string a = "x", b = "x";
      bool changed_a = false, changed_b = false;
      ASSERT_TRUE(normalizers::apply_replace(fast.value(), Guarded(text).view, a, changed_a, nullptr).ok());
      ASSERT_TRUE(normalizers::apply_replace(plain.value(), text, b, changed_b, nullptr).ok());
      ASSERT_EQ(changed_a, changed_b) << differential::escaped(text);
      ASSERT_EQ(a, b) << differential::escaped(text);
    }
  }
}

}  // namespace
