// Whole-token marks on the published GPT-2 vocabulary shipped in examples/:
// every entry's mark against its own encoding, and the share that the
// proof from the rules settles without encoding (random vocabularies, with
// their crossings and ties, are in bpe_differential_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "vocab-ir/file_reader.h"
#include "vocab-ir/hf_json.h"
#include "walker/bpe_encoder.h"
#include "walker/whole_tokens.h"

namespace walker {
namespace {

TEST(WholeTokens, MarksOfPublishedVocabularyAreTheEncodersResults) {
  const std::filesystem::path path = test_files::repository() / "examples/gpt2.json";
  auto text = vocab_ir::read_vocab_file(path.string());
  ASSERT_TRUE(text.ok()) << text.error().render();
  auto json = vocab_ir::parse_tokenizer_json(text.value());
  ASSERT_TRUE(json.ok()) << json.error().render();
  auto ir = vocab_ir::build_vocab_ir(std::move(json.value().model));
  ASSERT_TRUE(ir.ok()) << ir.error().render();
  const vocab_ir::StringMap<std::uint32_t>& vocab = ir.value().vocab;

  const BpeModel model = build_bpe_model(ir.value());
  const std::vector<std::uint8_t> proven = proven_whole_symbols(model);
  ASSERT_EQ(model.whole_tokens.size(), vocab.size());
  BpeScratch scratch;
  std::vector<std::uint32_t> ids;
  std::size_t whole = 0, by_proof = 0;
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    ids.clear();
    const bool alone = bpe_encode(token, model, scratch, ids).ok() && ids == std::vector{vocab.value_at(entry)};
    ASSERT_EQ(model.whole_tokens[entry] != 0, alone) << "token " << token;
    whole += alone;
    by_proof += proven[entry_symbol(entry)];
  }
  EXPECT_EQ(whole, 50171u);  // all but 86 of the 50,257 entries
  EXPECT_GT(by_proof, whole * 99 / 100);
}

}  // namespace
}  // namespace walker
