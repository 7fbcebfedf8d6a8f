// Where the C++ tests find files outside their own folder: the repository's
// shipped examples, and the shared data folder of real definition files and
// texts (RUNEFORGE_DATA, else ../shared/data beside the repository). Tests
// that need the data folder skip, saying so, when it is absent.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace test_files {

inline std::filesystem::path repository() { return std::filesystem::path(__FILE__).parent_path() / "../../.."; }

inline std::filesystem::path data_folder() {
  const char* from_env = std::getenv("RUNEFORGE_DATA");
  return from_env != nullptr ? std::filesystem::path(from_env) : repository() / "../shared/data";
}

}  // namespace test_files
