/*
 * Writes a character class with nested brackets and set operators as PCRE2 class text, and looks
 * up the ASCII items of POSIX class names. Each open pushes a level that gathers a union of items;
 * an operator moves that union into the level's chain, and close pops the level and hands its text
 * to the parent. The outermost close stores the result, so every add needs a level still open.
 */
#include "pipeline/regex/class_set.h"

#include <utility>

namespace regex {
namespace {

// Any other character gives the symmetric difference, 0 (no operator yet) included, so callers
// test for 0 first.
std::string_view operator_text(char op) {
  switch (op) {
    case '&':
      return "&&";
    case '-':
      return "--";
    default:
      return "~~";
  }
}

struct PosixClass {
  std::string_view name;
  std::string_view items;
};

constexpr PosixClass kPosixClasses[] = {
    {"alnum", "\\x{30}-\\x{39}\\x{41}-\\x{5A}\\x{61}-\\x{7A}"},
    {"alpha", "\\x{41}-\\x{5A}\\x{61}-\\x{7A}"},
    {"ascii", "\\x{0}-\\x{7F}"},
    {"blank", "\\x{9}\\x{20}"},
    {"cntrl", "\\x{0}-\\x{1F}\\x{7F}"},
    {"digit", "\\x{30}-\\x{39}"},
    {"graph", "\\x{21}-\\x{7E}"},
    {"lower", "\\x{61}-\\x{7A}"},
    {"print", "\\x{20}-\\x{7E}"},
    {"punct", "\\x{21}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{60}\\x{7B}-\\x{7E}"},
    {"space", "\\x{9}-\\x{D}\\x{20}"},
    {"upper", "\\x{41}-\\x{5A}"},
    {"word", "\\x{30}-\\x{39}\\x{41}-\\x{5A}\\x{5F}\\x{61}-\\x{7A}"},
    {"xdigit", "\\x{30}-\\x{39}\\x{41}-\\x{46}\\x{61}-\\x{66}"},
};

}  // namespace

void ClassSetBuilder::open(bool negated) {
  levels_.emplace_back();
  levels_.back().negated = negated;
}

void ClassSetBuilder::add_items(std::string_view items) {
  Level& level = levels_.back();
  level.items += items;
  level.empty = false;
  level.one_class = false;
}

void ClassSetBuilder::add_class(std::string_view text) {
  Level& level = levels_.back();
  // Only a class that is the level's first entry can later serve as an operand without brackets of
  // its own.
  level.one_class = level.empty;
  level.items += text;
  level.empty = false;
  level.flat = false;
}

// The union read so far as one bracketed operand; the level starts a new one.
std::string ClassSetBuilder::take_operand(Level& level) {
  std::string operand = level.empty     ? std::string(kEmptyClass)
                        : level.one_class ? std::move(level.items)
                                          : "[" + level.items + "]";
  level.items.clear();
  level.empty = true;
  level.flat = true;
  level.one_class = false;
  return operand;
}

void ClassSetBuilder::add_operator(char op) {
  Level& level = levels_.back();
  if (level.chain_op != 0) level.chain += operator_text(level.chain_op);
  level.chain += take_operand(level);
  // PCRE2 refuses `A--B&&C`: the left side of a new operator is bracketed.
  if (level.chain_op != 0 && level.chain_op != op) level.chain = "[" + level.chain + "]";
  level.chain_op = op;
}

bool ClassSetBuilder::close() {
  Level level = std::move(levels_.back());
  levels_.pop_back();
  // Negation or an operator applies to the whole nested class, so such a class keeps its brackets
  // in the parent.
  const bool flat = level.chain_op == 0 && level.flat && !level.negated && !level.empty;
  std::string text = level.negated ? "[^" : "[";
  if (level.chain_op == 0) {
    text += level.empty ? std::string(kEmptyClass) : level.items;
  } else {
    text += level.chain;
    text += operator_text(level.chain_op);
    text += take_operand(level);
  }
  text += ']';
  if (levels_.empty()) {
    text_ = std::move(text);
    return true;
  }
  // A plain nested class is a union with its parent: its items join the
  // parent's flat list.
  if (flat) {
    add_items(level.items);
  } else {
    add_class(text);
  }
  return false;
}

// The match is exact and case-sensitive; the items come without enclosing brackets, and an unknown
// name gives nullopt.
std::optional<std::string_view> posix_class_items(std::string_view name) {
  for (const PosixClass& posix : kPosixClasses) {
    if (posix.name == name) return posix.items;
  }
  return std::nullopt;
}

}  // namespace regex
