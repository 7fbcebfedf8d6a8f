// Whole models against the reference tokenizer, piece by piece: the cases
// that make_model_cases.py writes (a definition holding one data file's
// model, and pieces with the reference's ids) are read from the folder
// named by RUNEFORGE_MODEL_CASES. Skips when it is not set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/definition/json_value.h"
#include "pipeline/models/model.h"

namespace {

// Binary mode keeps the bytes as stored, without newline translation. A path that cannot be opened
// gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two hex digits make one byte, so "6162" gives "ab"; a last digit without a partner is ignored.
// Hex lets a piece hold tabs and newlines, which would otherwise break up the lines of a cases
// file.
std::string unhex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::string shown(const std::vector<std::uint32_t>& ids) {
  std::string text;
  for (const std::uint32_t id : ids) text += std::to_string(id) + " ";
  return text;
}

TEST(ModelOracle, EveryCaseOfEveryFile) {
  const char* folder = std::getenv("RUNEFORGE_MODEL_CASES");
  if (!folder) GTEST_SKIP() << "RUNEFORGE_MODEL_CASES is not set (make_model_cases.py writes the cases)";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A folder that holds no definition is a failure, not a pass with nothing to compare.
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    auto document = definition::parse_json_document(read_file(file));
    ASSERT_TRUE(document.ok());
    const definition::JsonValue* model_value = definition::find_member(document.value().root, "model");
    auto model = models::decode_model(document.value(), *model_value);
    ASSERT_TRUE(model.ok()) << file << ": " << model.error().render();
    std::ifstream cases(std::filesystem::path(file).replace_extension(".cases"));
    models::Scratch scratch;
    std::size_t count = 0;
    std::size_t wrong = 0;
    std::string line;
    while (std::getline(cases, line)) {
      const std::size_t tab = line.find('\t');
      // A line is the piece in hex, a tab, then the ids in decimal with spaces between: hex 6162,
      // a tab and "3 1" mean that "ab" must give 3 and 1. Nothing after the tab expects no ids at
      // all.
      const std::string piece = unhex(std::string_view(line).substr(0, tab));
      std::vector<std::uint32_t> expected;
      std::istringstream numbers(line.substr(tab + 1));
      for (std::uint32_t id; numbers >> id;) expected.push_back(id);
      std::vector<std::uint32_t> ids;
      const runeforge::Status status = models::encode_piece(model.value(), piece, scratch, ids);
      ++count;
      if (!status.ok() || ids != expected) {
        // The count goes on after the fifth mismatch, so only the printing is cut off and the
        // totals below stay right. A failed status counts as wrong whatever ids it left.
        if (++wrong <= 5) {
          ADD_FAILURE() << file.stem() << " piece `" << piece << "`: expected " << shown(expected) << "got "
                        << (status.ok() ? shown(ids) : std::string(status.error().render()));
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << file.stem() << ": " << wrong << " of " << count << " pieces differ";
    std::printf("%s: %zu of %zu pieces agree\n", file.stem().c_str(), count - wrong, count);
  }
}

}  // namespace
