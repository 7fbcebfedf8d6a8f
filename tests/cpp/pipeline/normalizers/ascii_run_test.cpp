// The ASCII run scan against a byte loop, for a byte beyond ASCII at every
// place of texts up to three blocks long and every starting offset.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/normalizers/ascii_run.h"

namespace {

std::size_t literal_run_end(std::string_view text, std::size_t from) {
  while (from < text.size() && static_cast<unsigned char>(text[from]) < 0x80) ++from;
  return from;
}

TEST(AsciiRun, AgreesWithByteLoop) {
  for (std::size_t size = 0; size <= 48; ++size) {
    for (std::size_t high = 0; high <= size; ++high) {  // high == size: none
      std::string text(size, 'a');
      if (high < size) text[high] = static_cast<char>(0x80 + high);
      // Bytes beyond the text, which the scan must not see.
      const std::string buffer = text + "\xC3\xA9\xC3\xA9";
      const std::string_view view(buffer.data(), size);
      for (std::size_t from = 0; from <= size; ++from) {
        ASSERT_EQ(normalizers::ascii_run_end(view, from), literal_run_end(view, from))
            << "size " << size << ", byte beyond ASCII at " << high << ", from " << from;
      }
    }
  }
}

}  // namespace
