// The JSON parsing corpus of the shared data folder (its README says what
// the y_, n_ and i_ documents are), read as bytes, and a definition file
// that carries any document under a key the decoder skips.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

namespace json_corpus {

struct Document {
  std::string name;
  std::string bytes;
};

inline std::filesystem::path corpus_dir() { return test_files::data_folder() / "jsontestsuite" / "test_parsing"; }

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every document, sorted by name; empty when the corpus is absent.
inline std::vector<Document> load() {
  std::vector<Document> documents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir(), error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".json") documents.push_back({name, read_bytes(entry.path())});
  }
  std::sort(documents.begin(), documents.end(), [](const Document& a, const Document& b) { return a.name < b.name; });
  return documents;
}

inline std::vector<Document> with_prefix(const std::vector<Document>& all, std::string_view prefix) {
  std::vector<Document> some;
  for (const Document& d : all) {
    if (d.name.starts_with(prefix)) some.push_back(d);
  }
  return some;
}

// A valid definition file but for `value`, placed last under an unknown key.
// A document that lacks its own closer may take the file's closing brace,
// but it then leaves the file unclosed, so it is refused all the same.
inline std::string definition_skipping(std::string_view value) {
  std::string text = R"({"model": {"type": "BPE", "vocab": {"a": 0}}, "skipped": )";
  text.append(value);
  text += "\n}";
  return text;
}

}  // namespace json_corpus
