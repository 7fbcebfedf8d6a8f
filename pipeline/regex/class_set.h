// Bracketed classes with nested classes and set operations, written out for
// PCRE2.
//
// Both of the oracle's dialects hand a class to the regex crate, which reads
// `A&&B` (intersection), `A--B` (difference) and `A~~B` (symmetric
// difference) at one precedence, left to right, each operand being the union
// of the items beside it; a nested class, negated or not, and a POSIX class
// `[:name:]` (ASCII only) are single items. Under case folding every operand
// is folded before the operation. PCRE2 reads the same operators in its
// extended class syntax (PCRE2_ALT_EXTENDED_CLASS), folding each operand
// likewise, but refuses to mix operators unbracketed, so the builder brackets
// every operand and every change of operator: its text has one reading in
// both engines. A class with no operator and no negated part stays one flat
// PCRE2 class, which PCRE2 matches fastest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regex {

// The class of no code point, for an empty operand such as the left one of
// `[&&a]`.
inline constexpr std::string_view kEmptyClass = "[^\\x{0}-\\x{10FFFF}]";

// Builds one outermost class from the parts its parser meets, in order.
class ClassSetBuilder {
 public:
  // A `[` or `[^` (the outermost one first).
  void open(bool negated);
  // Flat PCRE2 class items (`\x{..}`, ranges, `\p{..}`) added to the union.
  void add_items(std::string_view items);
  // A complete bracketed PCRE2 class, such as `[^...]`, as one member.
  void add_class(std::string_view text);
  // `&&`, `--` or `~~`, given by its character.
  void add_operator(char op);
  // A `]`: true when it closes the outermost class, whose text `text()` then
  // gives.
  bool close();
  // The classes open now.
  std::size_t depth() const { return levels_.size(); }
  const std::string& text() const { return text_; }

 private:
  struct Level {
    bool negated = false;
    std::string items;          // the union being read
    bool empty = true;          // no item in it yet
    bool flat = true;           // it holds no bracketed class
    bool one_class = false;     // it is exactly one bracketed class
    std::string chain;          // the operands and operators before it
    char chain_op = 0;          // the operator after `chain`; 0: none yet
  };

  static std::string take_operand(Level& level);
  std::vector<Level> levels_;
  std::string text_;
};

// The items of the ASCII class `[:name:]` as the regex crate defines it, or
// nothing when `name` is not one of its fourteen names.
std::optional<std::string_view> posix_class_items(std::string_view name);

}  // namespace regex
