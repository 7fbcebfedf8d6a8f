// Helpers shared by the differential tests of the word encoders: readable
// descriptions of failing cases and access to the real data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "support/test_files.h"

namespace differential {

inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
  }
  return out;
}

inline std::string text_of(const runeforge::Result<std::vector<std::uint32_t>>& result) {
  if (!result.ok()) return "error: " + std::string(result.error().render());
  std::string text;
  for (const std::uint32_t id : result.value()) text += std::to_string(id) + " ";
  return text;
}

// A file of the shared data folder, or nothing when it is absent.
inline std::optional<std::filesystem::path> data_file(const std::string& relative) {
  const std::filesystem::path path = test_files::data_folder() / relative;
  if (!std::filesystem::exists(path)) return std::nullopt;
  return path;
}

// The random choices shared by the word encoders' generators: alphabets of
// a few characters drawn from a pool, texts over them, and UNK ids (absent,
// outside the vocabulary, or one of its ids).
struct RandomChoices {
  std::mt19937 rng;

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  std::vector<std::string> alphabet(const std::vector<std::string>& pool) {
    std::vector<std::string> chosen;
    for (std::size_t n = 2 + below(3); chosen.size() < n;) chosen.push_back(pool[below(pool.size())]);
    return chosen;
  }
  std::string text(const std::vector<std::string>& alphabet, std::size_t min_chars, std::size_t max_chars) {
    std::string out;
    for (std::size_t n = min_chars + below(max_chars - min_chars + 1); n > 0; --n) out += alphabet[below(alphabet.size())];
    return out;
  }
  // `tokens` maps token strings to ids.
  template <class Tokens>
  std::optional<std::uint32_t> unk_id(const Tokens& tokens) {
    if (chance(0.4)) return std::nullopt;
    if (tokens.empty() || chance(0.2)) return 99;
    return std::next(tokens.begin(), static_cast<std::ptrdiff_t>(below(tokens.size())))->second;
  }
};

// The first `limit` words of a real text, cut at ASCII whitespace.
inline std::vector<std::string> text_words(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> words;
  for (std::string word; words.size() < limit && in >> word;) words.push_back(word);
  return words;
}

}  // namespace differential
