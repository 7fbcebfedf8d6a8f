// Where the C++ tests find files outside their own folder: the repository's
// shipped examples, and the shared data folder of real definition files and
// texts (RUNEFORGE_DATA, else ../shared/data beside the repository). Tests
// that need the data folder skip, saying so, when it is absent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

inline std::filesystem::path repository() { return std::filesystem::path(__FILE__).parent_path() / "../../.."; }

inline std::filesystem::path data_folder() {
  const char* from_env = std::getenv("RUNEFORGE_DATA");
  return from_env != nullptr ? std::filesystem::path(from_env) : repository() / "../shared/data";
}

// The corpora of the data folder's text/, which the differential tests run
// whole and line by line.
inline constexpr const char* kCorpora[] = {"austen.txt", "kjv.txt", "vim-tutor-multilingual.txt"};

// The whole contents of the file at `path` ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace test_files
