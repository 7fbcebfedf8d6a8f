/*
 * Builds the quoted form in one pass, copying, backslash-escaping or hex-escaping one whole code
 * point at a time.
 */
#include "walker/quote_symbol.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <span>

#include "walker/code_point.h"
#include "walker/unicode_tables.h"

namespace walker {
namespace {

// Needs ranges sorted by first and not overlapping: only the last range starting at or before cp
// can hold it. With ranges 10-20 and 30-40, 25 stops at the second, steps back to the first and
// fails against 20.
bool in_ranges(std::span<const CodePointRange> ranges, char32_t cp) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != ranges.begin() && cp <= std::prev(after)->last;
}

bool needs_hex_escape(char32_t cp) {
  return in_ranges(kNonPrintable, cp) || in_ranges(kGraphemeExtend, cp);
}

void append_hex_escape(char32_t cp, std::string& out) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(cp), 16).ptr;
  out.append("\\u{").append(digits, end).push_back('}');
}

}  // namespace

std::string quote_symbol(std::string_view symbol) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < symbol.size();) {
    const CodePoint cp = decode_code_point(symbol.data() + pos);
    if (cp.value == U'\\' || cp.value == U'"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp.value));
    } else if (cp.value == 0) {
      // Tested before the tables, so zero gets this short form whatever they contain.
      out.append("\\0");
    } else if (needs_hex_escape(cp.value)) {
      append_hex_escape(cp.value, out);
    } else {
      out.append(symbol.substr(pos, cp.length));
    }
    pos += cp.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace walker
