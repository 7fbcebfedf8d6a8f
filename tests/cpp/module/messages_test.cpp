// README's error table against the table of messages: every message the
// module can raise is listed there once, with its exception class, and the
// README lists no other. README names each "{}" placeholder ({path},
// {word}, ...) and writes BPE's quoted symbols with their quotes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "module/messages.h"
#include "support/test_files.h"

namespace {

using runeforge::messages::Stage;

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const std::size_t first = cell.find_first_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
  }
  return cells;
}

// The text of a Markdown code span (`x` or ``x ``), with placeholders as
// the messages table writes them.
std::string pattern_of(const std::string& span) {
  const std::size_t ticks = span.find_first_not_of('`');
  std::string text = span.substr(ticks, span.size() - 2 * ticks);
  if (text.size() >= 2 && text.front() == ' ' && text.back() == ' ') text = text.substr(1, text.size() - 2);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return std::regex_replace(text, std::regex("\"?\\{[a-z]+\\}\"?"), "{}");
}

// exception class by message pattern, from the table under "## Errors".
std::map<std::string, std::string> readme_errors() {
  std::ifstream in(test_files::repository() / "README.md");
  std::map<std::string, std::string> errors;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) in_section = line == "## Errors";
    if (!in_section || !line.starts_with("| ")) continue;
    const std::vector<std::string> cells = cells_of(line);
    if (cells.size() < 2 || !cells[1].starts_with('`')) continue;
    EXPECT_TRUE(errors.emplace(pattern_of(cells[1]), cells[0]).second) << "listed twice: " << line;
  }
  return errors;
}

TEST(Messages, ReadmeErrorTableListsEveryMessageWithItsException) {
  const std::map<std::string, std::string> listed = readme_errors();
  ASSERT_FALSE(listed.empty()) << "no error table under \"## Errors\" in README.md";
  for (const runeforge::messages::Message& message : runeforge::messages::kAll) {
    const auto found = listed.find(std::string(message.pattern));
    ASSERT_NE(found, listed.end()) << "README does not list: " << message.pattern;
    EXPECT_EQ(found->second, message.stage == Stage::Construction ? "ValueError" : "RuntimeError") << message.pattern;
  }
  EXPECT_EQ(listed.size(), runeforge::messages::kAll.size()) << "README lists a message the module does not raise";
}

}  // namespace
