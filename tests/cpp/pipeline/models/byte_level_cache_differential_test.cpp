// A byte-level BPE gets raw pieces and spells one in the byte alphabet only
// when its word cache (keyed by raw pieces) misses it. The plan this
// replaces spelled every piece first and encoded the spelling. Both plans
// here, on the pieces each file's own normalizer and pre-tokenizer make:
// the published byte-level files of the data folder on its corpora, and
// small files of both layouts on seeded random text full of non-ASCII
// characters and control bytes. One warm cache serves each file's whole
// run, so hits, evictions and the slots of long pieces all take part.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pipeline/byte-alphabet/byte_alphabet.h"
#include "pipeline/tokenizer/assembled.h"
#include "support/random_text.h"
#include "support/test_files.h"

namespace {

using Ids = std::vector<std::uint32_t>;

struct Checked {
  std::string name;
  std::unique_ptr<tokenizer::Tokenizer> tokenizer;
  models::Scratch warm;  // the fast plan's, kept from text to text
};

// "" when both plans give the same ids for every piece of `text`, else the
// first piece where they part.
std::string compare(Checked& checked, std::string_view text) {
  const tokenizer::Tokenizer& loaded = *checked.tokenizer;
  std::string normalized;
  if (loaded.normalizer) {
    EXPECT_TRUE(normalizers::normalize(*loaded.normalizer, text, normalized).ok());
    text = normalized;
  }
  pre_tokenizers::Pieces pieces;
  EXPECT_TRUE(pre_tokenizers::pre_tokenize(loaded.pre_tokenizer, text, true, pieces).ok());
  const models::Bpe& bpe = std::get<models::Bpe>(loaded.model.kind);
  models::BpeScratch cold;
  std::string spelled;
  std::uint32_t begin = 0;
  for (const std::uint32_t end : pieces.ends) {
    const std::string_view piece = std::string_view(pieces.bytes).substr(begin, end - begin);
    begin = end;
    Ids fast;
    EXPECT_TRUE(models::encode_piece(loaded.model, piece, checked.warm, fast).ok());
    spelled.clear();
    byte_alphabet::append_spelled(piece, spelled);
    Ids literal;
    models::bpe_encode_key(bpe, spelled, cold, literal);
    if (fast != literal) return checked.name + ": piece \"" + std::string(piece) + "\" spelled \"" + spelled + "\"";
  }
  return "";
}

std::unique_ptr<tokenizer::Tokenizer> loaded_from(runeforge::Result<std::unique_ptr<tokenizer::Tokenizer>> result,
                                                  const std::string& name) {
  EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error().render());
  if (!result.ok()) return nullptr;
  EXPECT_TRUE(result.value()->byte_level) << name;
  return std::move(result).value();
}

// A byte-level vocabulary of every byte and a few words, in both layouts:
// the older one's ByteLevel pre-tokenizer, the newer one's plain Split
// with `model.byte_level`. `gaps`: the bytes 0x80-0x9F have no entry, and
// an unknown token (fused) stands for them.
std::string small_file(bool newer_layout, bool gaps = false) {
  std::string vocab = gaps ? R"("[UNK]": 999, )" : "";
  std::uint32_t id = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (gaps && byte >= 0x80 && byte <= 0x9F) continue;
    std::string spelled;
    byte_alphabet::append_spelled(std::string(1, static_cast<char>(byte)), spelled);
    if (spelled == "\"" || spelled == "\\") spelled.insert(0, "\\");
    vocab += "\"" + spelled + "\": " + std::to_string(id++) + ", ";
  }
  // Merges (left, right) whose joins are entries too; "<｜end｜>" names
  // bytes outside the alphabet.
  const std::pair<const char*, const char*> kMerges[] = {{"Ġ", "t"}, {"h", "e"}, {"Ġt", "he"}, {"Ã", "©"},
                                                        {"Ġ", "Ã©"}, {"Ġ", "Ġ"}, {"Ċ", "Ċ"}};
  std::string merges;
  for (const auto& [left, right] : kMerges) {
    vocab += "\"" + std::string(left) + right + "\": " + std::to_string(id++) + ", ";
    merges += (merges.empty() ? "\"" : ", \"") + std::string(left) + " " + right + "\"";
  }
  vocab += "\"<｜end｜>\": " + std::to_string(id);
  const std::string model = R"("model": {"type": "BPE", "vocab": {)" + vocab + "}, \"merges\": [" + merges + "]" +
                            (gaps ? R"(, "unk_token": "[UNK]", "fuse_unk": true)" : "");
  const std::string gpt2_pattern =
      R"('s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+)";
  if (!newer_layout) return "{" + model + R"(}, "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": true}})";
  return R"({"version": "2.0", "piece_normalizer": {"type": "PrefixSpace"}, )" + model +
         R"(, "byte_level": true}, "pre_tokenizer": {"type": "Split", "pattern": {"Regex": {"pattern": ")" +
         gpt2_pattern + R"(", "syntax": "fancy_regex"}}, "behavior": "Isolated", "invert": false}})";
}

// Words that repeat (cache hits) among characters of every kind: control
// bytes, spaces, letters spelled in one or two bytes, CJK, emoji, and any
// code point at all.
std::string random_text(std::mt19937& random) {
  static constexpr char32_t kSteering[] = {0, 1, 0x1B, '\t', '\n', '\r', 0x7F, 0x85, 0xA0, ' ', ' ', ' ', 'a',
                                           'Z', '7', '\'', '!', 0xE9, 0xDF, 0x4E00, 0x3042, 0x1F642, 0x200D, 0x301};
  static const char* const kWords[] = {"the", " the", "thé", " é", "  ", "\n\n", "don't", "1234", "日本語"};
  std::string text;
  for (std::size_t n = random() % 40; n > 0; --n) {
    const unsigned pick = random() % 10;
    if (pick < 3) {
      text += kWords[random() % std::size(kWords)];
    } else {
      support::append_utf8(text, pick < 9 ? kSteering[random() % std::size(kSteering)] : support::random_scalar(random));
    }
  }
  return text;
}

TEST(ByteLevelCacheDifferential, SmallFilesOnRandomText) {
  std::vector<Checked> files;
  for (const bool newer : {false, true}) {
    for (const bool gaps : {false, true}) {
      const std::string name = std::string(newer ? "small file, layout 2.0" : "small file, layout 1.0") +
                               (gaps ? ", bytes without entries" : "");
      files.push_back({name, loaded_from(tokenizer::load_text(small_file(newer, gaps)), name), {}});
      ASSERT_NE(files.back().tokenizer, nullptr);
    }
  }
  std::mt19937 random(20261219);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(random);
    for (Checked& checked : files) ASSERT_EQ(compare(checked, text), "") << "text \"" << text << "\"";
  }
}

TEST(ByteLevelCacheDifferential, PublishedFilesOnCorporaAndRandomText) {
  const auto data = test_files::data_folder();
  if (!std::filesystem::exists(data / "tokenizers") || !std::filesystem::exists(data / "text")) {
    GTEST_SKIP() << "no data folder at " << data;
  }
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(data / "text")) {
    if (entry.path().extension() == ".txt") texts.push_back(test_files::read_file(entry.path()));
  }
  ASSERT_FALSE(texts.empty());
  for (const char* name : {"gpt2", "gpt-neox-olmo", "deepseek-v3"}) {
    const auto path = data / "tokenizers" / (std::string(name) + ".json");
    if (!std::filesystem::exists(path)) continue;
    Checked checked{name, loaded_from(tokenizer::load_file(path.string()), name), {}};
    ASSERT_NE(checked.tokenizer, nullptr);
    for (const std::string& text : texts) ASSERT_EQ(compare(checked, text), "");
    std::mt19937 random(14);
    for (int round = 0; round < 5000; ++round) {
      const std::string text = random_text(random);
      ASSERT_EQ(compare(checked, text), "") << "text \"" << text << "\"";
    }
  }
}

}  // namespace
