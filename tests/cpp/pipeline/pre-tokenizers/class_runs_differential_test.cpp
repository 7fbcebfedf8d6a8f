// The cut by character classes against its plain reading: the runs of a
// Digits step find their ASCII ends eight bytes a step, which must give the
// spans the table loop gives (every run's stops read by the table), on
// seeded random text with digits of every kind among ASCII and other
// characters, for the class sets of every step that cuts by classes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pre-tokenizers/steps.h"
#include "walker/code_point.h"

namespace {

using pre_tokenizers::AsciiStops;
using pre_tokenizers::CharSet;
using pre_tokenizers::ClassRuns;
using pre_tokenizers::Span;

std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_of(const ClassRuns& runs, std::string_view text) {
  pre_tokenizers::StepScratch scratch;
  std::vector<Span> spans;
  EXPECT_TRUE(pre_tokenizers::run_step(pre_tokenizers::Step(runs), text, 3, scratch, spans).ok());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const Span& span : spans) out.emplace_back(span.begin, span.end);
  return out;
}

std::string random_text(std::mt19937& random, std::size_t length) {
  static const char* const kKinds[] = {"0123456789", "abcXYZ", "  \t\n", ".,;!?-_/:", "/0:9"};
  static constexpr char32_t kBeyond[] = {0x663, 0xB2, 0x2167, 0xFF11, 0xE9, 0x4E2D, 0xA0, 0x301, 0x1F600};
  std::string out;
  while (out.size() < length) {
    const std::size_t kind = random() % (std::size(kKinds) + 2);
    if (kind == std::size(kKinds)) {
      char buffer[4];
      out.append(buffer, walker::encode_code_point(kBeyond[random() % std::size(kBeyond)], buffer));
    } else if (kind == std::size(kKinds) + 1) {
      out += static_cast<char>(random() % 128);
    } else {
      const std::string_view alphabet = kKinds[kind];
      for (std::size_t k = 1 + random() % 20; k > 0; --k) out += alphabet[random() % alphabet.size()];
    }
  }
  return out;
}

TEST(ClassRunsDifferential, EightBytesAStepAgreesWithTheTable) {
  const ClassRuns kSteps[] = {
      pre_tokenizers::make_class_runs(CharSet::None, CharSet::Numeric, CharSet::None),   // Digits, single
      pre_tokenizers::make_class_runs(CharSet::None, CharSet::None, CharSet::Numeric),   // Digits, grouped
      pre_tokenizers::make_class_runs(CharSet::Whitespace, CharSet::None, CharSet::Word),
      pre_tokenizers::make_class_runs(CharSet::Whitespace, CharSet::Punctuation, CharSet::None),
      pre_tokenizers::make_class_runs(CharSet::None, CharSet::None, CharSet::Punctuation),
  };
  // The Digits steps take the word path for their runs of both kinds.
  EXPECT_EQ(kSteps[0].ascii_stops[0], AsciiStops::AtDigits);
  EXPECT_EQ(kSteps[1].ascii_stops[0], AsciiStops::AtDigits);
  EXPECT_EQ(kSteps[1].ascii_stops[1], AsciiStops::AtNonDigits);
  std::mt19937 random(20261223);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(random, 1 + random() % 100);
    for (const ClassRuns& step : kSteps) {
      ClassRuns by_table = step;
      by_table.ascii_stops.fill(AsciiStops::ByTable);
      ASSERT_EQ(spans_of(step, text), spans_of(by_table, text)) << text;
    }
  }
}

}  // namespace
