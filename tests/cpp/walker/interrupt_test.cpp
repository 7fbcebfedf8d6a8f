// Stopping long work: the host is asked once per budget of work, inside a
// single long word of every kind and between the stages of construction; a
// stop ends the call with the interruption error at once, and the tokenizer
// encodes as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpe_test_support.h"
#include "module/interrupt.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"

namespace walker {
namespace {

using runeforge::Interrupt;
using vocab_ir::ModelKind;

// The host's side: counts the questions and says stop at the `stop_at`-th
// (never for 0).
struct Host {
  int stop_at = 0;
  int asked = 0;
  static bool check(void* context) {
    Host& host = *static_cast<Host*>(context);
    return ++host.asked == host.stop_at;
  }
};

TEST(Interrupt, AsksOncePerBudgetAndStaysStopped) {
  Host host{2};
  Interrupt interrupt(Host::check, &host);
  for (std::size_t unit = 1; unit < Interrupt::kBudget; ++unit) ASSERT_FALSE(interrupt.charge(1));
  EXPECT_EQ(host.asked, 0);
  EXPECT_FALSE(interrupt.charge(1));
  EXPECT_EQ(host.asked, 1);
  EXPECT_TRUE(interrupt.poll());
  EXPECT_TRUE(interrupt.charge(0));
  EXPECT_TRUE(interrupt.poll());
  EXPECT_EQ(host.asked, 2);  // a stop is kept, not asked again
  EXPECT_TRUE(runeforge::interrupted_error().is_interrupt());
  EXPECT_FALSE(runeforge::ErrorChain::from_message("interrupted").is_interrupt());
  Interrupt never;
  EXPECT_FALSE(never.charge(Interrupt::kBudget) || never.poll());
}

// One word of each kind whose work grows much faster than its length: the
// WordPiece and Unigram walks all run down a long token that the word never
// completes, and BPE's word takes the merge queue.
constexpr std::size_t kLength = 3000;
const std::string kLongA(kLength, 'a');

struct LongWordCase {
  const char* name;
  ModelKind kind;
  std::string word;
};

Tokenizer long_word_tokenizer(ModelKind kind) {
  if (kind == ModelKind::Bpe) return compile_tokenizer(testing::make_bpe_ir({{"a", 0}, {"b", 1}, {"ab", 2}}, {{"a", "b"}}));
  vocab_ir::VocabIr ir = testing::make_bpe_ir({}, {});
  ir.kind = kind;
  if (kind == ModelKind::WordPiece) {
    ir.vocab = {{"a", 0}, {"##a", 1}, {"##" + kLongA + "b", 2}};
  } else {
    ir.vocab = {{"a", 0}, {kLongA + "b", 1}};
    ir.scores.emplace_back("a", -1.0f);
  }
  return compile_tokenizer(std::move(ir));
}

class LongWord : public ::testing::TestWithParam<LongWordCase> {};

TEST_P(LongWord, StopsInsideTheWordAndLeavesTheTokenizerAsItWas) {
  const Tokenizer tokenizer = long_word_tokenizer(GetParam().kind);
  const std::string& word = GetParam().word;
  const testing::Outcome plain = testing::outcome_of(encode(tokenizer, word));
  ASSERT_TRUE(plain.error.empty()) << plain;

  Host patient;  // never stops: the same ids, and questions asked inside the one word
  Interrupt never_stops(Host::check, &patient);
  EXPECT_EQ(testing::outcome_of(encode(tokenizer, word, &never_stops)), plain);
  EXPECT_GT(patient.asked, 3);

  Host host{3};
  Interrupt interrupt(Host::check, &host);
  const runeforge::Result<std::vector<std::uint32_t>> stopped = encode(tokenizer, "a a " + word + " a", &interrupt);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is_interrupt());
  EXPECT_EQ(host.asked, 3);
  EXPECT_EQ(testing::outcome_of(encode(tokenizer, word)), plain);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongWord,
                         ::testing::Values(LongWordCase{"WordPiece", ModelKind::WordPiece, kLongA},
                                           LongWordCase{"Unigram", ModelKind::Unigram, kLongA},
                                           LongWordCase{"Bpe", ModelKind::Bpe, [] {
                                                          std::string word;
                                                          for (std::size_t i = 0; i < 100 * kLength; ++i) word += "ab";
                                                          return word;
                                                        }()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Interrupt, ConstructionStopsAtTheFirstQuestion) {
  for (const ModelKind kind : {ModelKind::Bpe, ModelKind::WordPiece, ModelKind::Unigram}) {
    vocab_ir::VocabIr ir = testing::make_bpe_ir({{"a", 0}, {"b", 0}, {"ab", 1}}, {{"a", "b"}});
    ir.kind = kind;
    Host host{1};
    Interrupt interrupt(Host::check, &host);
    const runeforge::Result<Tokenizer> built = compile_tokenizer(std::move(ir), &interrupt);
    ASSERT_FALSE(built.ok()) << static_cast<int>(kind);
    EXPECT_TRUE(built.error().is_interrupt());
    EXPECT_EQ(host.asked, 1);
  }
}

}  // namespace
}  // namespace walker
