// The stop flag read inside the normalization and pre-tokenization of one
// long stretch: a flag that stays false changes nothing (the passes give
// what they give without one), and a flag already true ends each pass
// early.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "pipeline/tokenizer/assembled.h"
#include "pipeline/tokenizer/tokenizer.h"

namespace {

struct Case {
  const char* name;
  const char* normalizer;     // JSON, or "null"
  const char* pre_tokenizer;  // JSON
};

// Each stops a different loop: BERT's normal form and its class runs, GPT-2's,
// the cl100k family's and the o200k family's scanners, DeepSeek's three
// splits in one reading, Metaspace's marker cut, the class runs of a plain
// split, the regex engine's search, and each normalizer that reads a whole
// stretch.
const Case kCases[] = {
    {"bert", R"({"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true,
                 "strip_accents": null, "lowercase": true})",
     R"({"type": "BertPreTokenizer"})"},
    {"byte level", "null",
     R"({"type": "ByteLevel", "add_prefix_space": false, "trim_offsets": true, "use_regex": true})"},
    {"cl100k", "null",
     R"json({"type": "Split", "pattern": {"Regex": "(?i:'s|'t|'re|'ve|'m|'ll|'d))json"
     R"json(|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*)json"
     R"json(|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"}, "behavior": "Isolated", "invert": false})json"},
    {"o200k", "null",
     R"json({"type": "Split", "pattern": {"Regex": "[^\\r\\n\\p{L}\\p{N}]?[\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]*)json"
     R"json([\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\\r\\n\\p{L}\\p{N}]?)json"
     R"json([\\p{Lu}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}]+[\\p{Ll}\\p{Lm}\\p{Lo}\\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?)json"
     R"json(|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n/]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"},)json"
     R"json( "behavior": "Isolated", "invert": false})json"},
    {"deepseek", "null",
     R"json({"type": "Sequence", "pretokenizers": [)json"
     R"json({"type": "Split", "pattern": {"Regex": "\\p{N}{1,3}"}, "behavior": "Isolated", "invert": false},)json"
     R"json({"type": "Split", "pattern": {"Regex": "[\u4E00-\u9FA5\u3040-\u309F\u30A0-\u30FF]+"},)json"
     R"json( "behavior": "Isolated", "invert": false},)json"
     R"json({"type": "Split", "pattern": {"Regex": "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{)json"
     R"json(|}~][A-Za-z]+|[^\\r\\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+)json"
     R"json(| ?[\\p{P}\\p{S}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S))json"
     R"json(|\\s+"}, "behavior": "Isolated", "invert": false}]})json"},
    {"metaspace", "null",
     R"({"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always", "split": true})"},
    {"whitespace split", "null", R"({"type": "WhitespaceSplit"})"},
    // Split by a pattern that no scanner covers (PCRE2), isolated and not.
    {"pattern split", "null",
     R"json({"type": "Split", "pattern": {"Regex": "\\p{L}+|\\p{N}+|[^\\s\\p{L}\\p{N}]+"},)json"
     R"json( "behavior": "Isolated", "invert": false})json"},
    {"pattern split, removed", "null",
     R"json({"type": "Split", "pattern": {"Regex": "\\s+"}, "behavior": "Removed", "invert": false})json"},
    {"punctuation", "null", R"({"type": "Punctuation", "behavior": "Isolated"})"},
    {"digits", "null", R"({"type": "Digits", "individual_digits": true})"},
    // Each normalizer that changes this text, as the last (or only) step.
    {"nfkd", R"({"type": "NFKD"})", R"({"type": "WhitespaceSplit"})"},
    {"nfc", R"({"type": "NFC"})", R"({"type": "WhitespaceSplit"})"},
    {"strip accents", R"({"type": "StripAccents"})", R"({"type": "WhitespaceSplit"})"},
    {"lowercase", R"({"type": "Lowercase"})", R"({"type": "WhitespaceSplit"})"},
    {"replace by pattern", R"json({"type": "Replace", "pattern": {"Regex": "\\p{Lu}"}, "content": "x"})json",
     R"({"type": "WhitespaceSplit"})"},
    {"replace by string", R"({"type": "Replace", "pattern": {"String": "fox"}, "content": "cat"})",
     R"({"type": "WhitespaceSplit"})"},
};

std::unique_ptr<tokenizer::Tokenizer> load(const Case& c) {
  auto loaded = tokenizer::load_text(std::string(R"({"version": "1.0", "normalizer": )") + c.normalizer +
                                     R"(, "pre_tokenizer": )" + c.pre_tokenizer +
                                     R"(, "model": {"type": "BPE", "vocab": {"a": 0}, "merges": []}})");
  EXPECT_TRUE(loaded.ok()) << c.name << ": " << (loaded.ok() ? "" : std::string(loaded.error().render()));
  return loaded.ok() ? std::move(loaded).value() : nullptr;
}

// About 2 MB in one stretch: words, punctuation, digits, kana, accents
// composed and not, with no added token and no line break.
std::string long_stretch() {
  constexpr std::string_view kWords = "The quick, brown fox's 1234 jumps; naïve café cafe\u0301 カタカナ über 漢字 dogs! ";
  std::string text;
  while (text.size() < (2u << 20)) text += kWords;
  return text;
}

struct Passes {
  std::string normalized;
  pre_tokenizers::Pieces pieces;
};

Passes run_passes(const tokenizer::Tokenizer& tok, std::string_view text, const std::atomic<bool>* stop) {
  Passes passes;
  std::string_view normal = text;
  if (tok.normalizer) {
    EXPECT_TRUE(normalizers::normalize(*tok.normalizer, text, passes.normalized, stop).ok());
    normal = passes.normalized;
  }
  EXPECT_TRUE(pre_tokenizers::pre_tokenize(tok.pre_tokenizer, normal, true, passes.pieces, stop).ok());
  return passes;
}

TEST(StopInPasses, AFlagNeverSetChangesNothing) {
  const std::string text = long_stretch();
  const std::atomic<bool> never{false};
  for (const Case& c : kCases) {
    const auto tok = load(c);
    ASSERT_NE(tok, nullptr);
    const Passes plain = run_passes(*tok, text, nullptr);
    const Passes watched = run_passes(*tok, text, &never);
    EXPECT_EQ(watched.normalized, plain.normalized) << c.name;
    EXPECT_EQ(watched.pieces.bytes, plain.pieces.bytes) << c.name;
    EXPECT_EQ(watched.pieces.ends, plain.pieces.ends) << c.name;
    EXPECT_GT(plain.pieces.ends.size(), 100'000u) << c.name;
  }
}

TEST(StopInPasses, AFlagSetEndsEachPassWithinABlockOrTwo) {
  const std::string text = long_stretch();
  const std::atomic<bool> never{false};
  const std::atomic<bool> set{true};
  for (const Case& c : kCases) {
    const auto tok = load(c);
    ASSERT_NE(tok, nullptr);
    const Passes whole = run_passes(*tok, text, &never);
    if (tok->normalizer) {
      std::string partial;
      EXPECT_TRUE(normalizers::normalize(*tok->normalizer, text, partial, &set).ok());
      EXPECT_LT(partial.size(), whole.normalized.size() / 4) << c.name;
    }
    pre_tokenizers::Pieces partial;
    const std::string_view normal = tok->normalizer ? std::string_view(whole.normalized) : std::string_view(text);
    EXPECT_TRUE(pre_tokenizers::pre_tokenize(tok->pre_tokenizer, normal, true, partial, &set).ok());
    EXPECT_LT(partial.ends.size(), whole.pieces.ends.size() / 4) << c.name;
  }
}

}  // namespace
