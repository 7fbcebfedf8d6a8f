// A word encoder run as the encode driver runs it: behind the ids of earlier
// words already in the output. Checks that those ids survive and that a
// failed word leaves none of its own behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module/error_chain.h"

namespace word_check {

inline constexpr std::uint32_t kEarlierId = 424242;  // stands for the ids of earlier words

// The word's ids, or the encoder's error; `encode(out)` appends to `out`.
template <class Encode>
runeforge::Result<std::vector<std::uint32_t>> ids_behind_earlier(Encode&& encode) {
  std::vector<std::uint32_t> out{kEarlierId};
  runeforge::Status status = encode(out);
  EXPECT_EQ(out.front(), kEarlierId);
  if (!status.ok()) {
    EXPECT_EQ(out.size(), 1u) << "a failed word leaves no ids behind";
    return std::move(status).error();
  }
  return std::vector<std::uint32_t>(out.begin() + 1, out.end());
}

// The same as text: the ids separated by spaces, or "error: " and the
// message. A word never encodes as nothing.
template <class Encode>
std::string ids_text(Encode&& encode) {
  const runeforge::Result<std::vector<std::uint32_t>> ids = ids_behind_earlier(std::forward<Encode>(encode));
  if (!ids.ok()) return "error: " + std::string(ids.error().render());
  EXPECT_FALSE(ids.value().empty()) << "a word never encodes as nothing";
  std::string text;
  for (const std::uint32_t id : ids.value()) text += (text.empty() ? "" : " ") + std::to_string(id);
  return text;
}

}  // namespace word_check
