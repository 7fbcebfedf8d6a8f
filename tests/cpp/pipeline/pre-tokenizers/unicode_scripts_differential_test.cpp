// The script cut against its literal reading (one decode and one table
// lookup per code point), on seeded random text of every ASCII byte
// among letters of other scripts, on each ASCII byte in every context, and
// on the real corpora: the fast cut reads ASCII a word at a time from what
// it knows of ASCII's classes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pre-tokenizers/script_table.h"
#include "pipeline/pre-tokenizers/unicode_scripts.h"
#include "support/test_files.h"
#include "walker/code_point.h"

namespace {

using pre_tokenizers::Span;

std::vector<std::pair<std::uint32_t, std::uint32_t>> literal_script_runs(std::string_view text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::uint8_t current = pre_tokenizers::kAnyScript;
  std::uint32_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    const std::uint8_t script = pre_tokenizers::script_class(cp.value);
    if (script != pre_tokenizers::kAnyScript && script != current) {
      if (current != pre_tokenizers::kAnyScript) runs.emplace_back(start, static_cast<std::uint32_t>(i));
      start = static_cast<std::uint32_t>(i);
      current = script;
    }
    i += cp.length;
  }
  if (current != pre_tokenizers::kAnyScript) runs.emplace_back(start, static_cast<std::uint32_t>(i));
  return runs;
}

// The fast cut's runs of `text`, offset by a base the spans must carry.
std::vector<std::pair<std::uint32_t, std::uint32_t>> script_runs(std::string_view text) {
  constexpr std::uint32_t kBase = 7;
  std::vector<Span> spans;
  pre_tokenizers::run_unicode_scripts(text, kBase, spans, nullptr);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const Span& span : spans) runs.emplace_back(span.begin - kBase, span.end - kBase);
  return runs;
}

void append_utf8(std::string& out, char32_t cp) {
  char buffer[4];
  out.append(buffer, walker::encode_code_point(cp, buffer));
}

// Runs of ASCII of one kind (letters, spaces, punctuation and digits,
// controls, any byte) of every length, so that cuts fall at each place in
// an eight-byte word and at the text's end, between characters of other
// scripts, marks and unassigned code points.
std::string random_text(std::mt19937& random, std::size_t length) {
  static const char* const kAscii[] = {"abcXYZ", "    ", "  \t\n", ".,;!?-'\"()", "0123456789", "\x01\x1F\x7F", ""};
  static constexpr char32_t kBeyond[] = {0xE9, 0x416, 0x3B1, 0x5D0, 0x627, 0x4E2D, 0x3042, 0x30A2, 0x30FC,
                                         0x301, 0x20BF, 0xA0, 0x3000, 0xD55C, 0x1F600, 0x378, 0xE01};
  std::string out;
  while (out.size() < length) {
    const std::size_t kind = random() % (std::size(kAscii) + 1);
    if (kind == std::size(kAscii)) {
      for (std::size_t k = 1 + random() % 3; k > 0; --k) append_utf8(out, kBeyond[random() % std::size(kBeyond)]);
      continue;
    }
    const std::string_view alphabet = kAscii[kind];
    for (std::size_t k = 1 + random() % 20; k > 0; --k) {
      out += alphabet.empty() ? static_cast<char>(random() % 128) : alphabet[random() % alphabet.size()];
    }
  }
  return out;
}

TEST(UnicodeScriptsDifferential, RandomText) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(random, 1 + random() % 120);
    ASSERT_EQ(script_runs(text), literal_script_runs(text)) << text;
  }
}

// Every ASCII byte at every place of a word, after each kind of run.
TEST(UnicodeScriptsDifferential, EachAsciiByteInContext) {
  for (const char* before : {"abcdefghij", "..........", "          ", "\u4E2D\u4E2D\u4E2D", "ab  cd  ef"}) {
    for (unsigned byte = 0; byte < 128; ++byte) {
      for (std::size_t at = 0; at < 10; ++at) {
        std::string text = std::string(before).substr(0, at);
        text += static_cast<char>(byte);
        text += "xyz...   \u0416 abcdefgh";
        ASSERT_EQ(script_runs(text), literal_script_runs(text)) << "byte " << byte << " after " << before;
      }
    }
  }
}

TEST(UnicodeScriptsDifferential, RealCorpora) {
  const auto folder = test_files::data_folder() / "text";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no data folder at " << folder;
  for (const char* name : test_files::kCorpora) {
    const std::string text = test_files::read_file(folder / name);
    ASSERT_EQ(script_runs(text), literal_script_runs(text)) << name;
  }
}

}  // namespace
