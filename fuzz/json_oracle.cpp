/*
 * Judges whether a text is one complete JSON value by recursive descent, building no tree: it
 * yields only a verdict and the deepest container nesting reached. The checker's methods share one
 * cursor that moves forward only, and a false return ends the whole check, so nothing backtracks.
 * Containers and values call each other, passing the depth down.
 */
#include "fuzz/json_oracle.h"

#include <algorithm>
#include <cstddef>

namespace fuzz {
namespace {

// Bounds the recursion, and so the stack: 4000 nested containers are accepted, the 4001st is too
// deep.
constexpr std::size_t kMaxDepth = 4000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Checker {
  std::string_view text;
  std::size_t at = 0;
  bool too_deep = false;
  std::size_t deepest = 0;

  bool eat(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  bool eat_word(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  void skip_whitespace() {
    while (at < text.size() && std::string_view(" \t\n\r").find(text[at]) != std::string_view::npos) ++at;
  }
  bool digits() {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at > start;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number() {
    eat('-');
    // A leading zero ends the integer part, so "01" stops before the 1 and the caller rejects the
    // leftover digit.
    if (!eat('0')) {
      if (at >= text.size() || text[at] < '1' || text[at] > '9') return false;
      digits();
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= text.size() || !is_hex(text[at])) return false;
      const char c = text[at++];
      // Setting bit 0x20 folds upper case to lower: 'A' (0x41) becomes 'a' (0x61) and yields 10.
      unit = unit * 16 + static_cast<unsigned>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return true;
  }

  // After the backslash. A \u escape of a surrogate must be a high one
  // followed by an escaped low one.
  bool escape() {
    if (at >= text.size()) return false;
    const char kind = text[at++];
    if (kind != 'u') return std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos;
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xdc00 && unit <= 0xdfff) return false;
    if (unit < 0xd800 || unit > 0xdbff) return true;
    return eat('\\') && eat('u') && hex4(unit) && unit >= 0xdc00 && unit <= 0xdfff;
  }

  bool string() {
    if (!eat('"')) return false;
    while (at < text.size()) {
      const auto c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      // Raw control characters must be escaped; bytes from 0x80 up pass without a UTF-8 check.
      if (c < 0x20) return false;
      if (c == '\\' && !escape()) return false;
    }
    return false;
  }

  bool container(std::size_t depth, char close, bool object) {
    if (depth >= kMaxDepth) {
      too_deep = true;
      return false;
    }
    // The outermost container has depth 0 and counts as 1.
    deepest = std::max(deepest, depth + 1);
    ++at;  // the opening bracket
    skip_whitespace();
    if (eat(close)) return true;
    do {
      if (object) {
        skip_whitespace();
        if (!string()) return false;
        skip_whitespace();
        if (!eat(':')) return false;
      }
      // After a comma a member is required, so "[1,]" fails here: the bracket starts no value.
      if (!value(depth + 1)) return false;
      skip_whitespace();
    } while (eat(','));
    return eat(close);
  }

  bool value(std::size_t depth) {
    skip_whitespace();
    if (at >= text.size()) return false;
    switch (text[at]) {
      case '{': return container(depth, '}', true);
      case '[': return container(depth, ']', false);
      case '"': return string();
      case 't': return eat_word("true");
      case 'f': return eat_word("false");
      case 'n': return eat_word("null");
      default: return number();
    }
  }
};

}  // namespace

JsonCheck check_json_text(std::string_view text) {
  Checker checker{text};
  const bool valid = checker.value(0);
  checker.skip_whitespace();
  // Tested first, because hitting the limit also makes value() return false and would otherwise
  // read as Invalid.
  if (checker.too_deep) return {JsonVerdict::TooDeep, checker.deepest};
  const bool whole = valid && checker.at == text.size();
  return {whole ? JsonVerdict::Valid : JsonVerdict::Invalid, checker.deepest};
}

}  // namespace fuzz
