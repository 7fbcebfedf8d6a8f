#include "pipeline/regex/translate.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pipeline/regex/class_set.h"
#include "walker/code_point.h"

namespace regex {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;

// Rust's \s: the 25 White_Space code points, written out so that no
// property table of either engine decides it.
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
// Rust's \w: Alphabetic, marks, decimal digits, connector punctuation and
// the two joiners. Oniguruma's word class drops the joiners and, outside a
// class only (as the oracle spells it), adds six digit-like symbols.
constexpr std::string_view kWordItems = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}";
constexpr std::string_view kOnigWordInClassItems = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kOnigWordItems = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{B2}\\x{B3}\\x{B9}\\x{BC}-\\x{BE}";

struct Alias {
  std::string_view name;   // normalized: lower case, without ' ', '_' and '-'
  std::string_view pcre2;  // PCRE2's spelling
};

// General categories by every name the regex crate accepts for them.
constexpr Alias kCategories[] = {
    {"l", "L"}, {"letter", "L"}, {"lu", "Lu"}, {"uppercaseletter", "Lu"}, {"ll", "Ll"},
    {"lowercaseletter", "Ll"}, {"lt", "Lt"}, {"titlecaseletter", "Lt"}, {"lm", "Lm"}, {"modifierletter", "Lm"},
    {"lo", "Lo"}, {"otherletter", "Lo"}, {"lc", "L&"}, {"casedletter", "L&"}, {"m", "M"}, {"mark", "M"},
    {"combiningmark", "M"}, {"mn", "Mn"}, {"nonspacingmark", "Mn"}, {"mc", "Mc"}, {"spacingmark", "Mc"},
    {"me", "Me"}, {"enclosingmark", "Me"}, {"n", "N"}, {"number", "N"}, {"nd", "Nd"}, {"decimalnumber", "Nd"},
    {"digit", "Nd"}, {"nl", "Nl"}, {"letternumber", "Nl"}, {"no", "No"}, {"othernumber", "No"}, {"p", "P"},
    {"punctuation", "P"}, {"punct", "P"}, {"pc", "Pc"}, {"connectorpunctuation", "Pc"}, {"pd", "Pd"},
    {"dashpunctuation", "Pd"}, {"ps", "Ps"}, {"openpunctuation", "Ps"}, {"pe", "Pe"},
    {"closepunctuation", "Pe"}, {"pi", "Pi"}, {"initialpunctuation", "Pi"}, {"pf", "Pf"},
    {"finalpunctuation", "Pf"}, {"po", "Po"}, {"otherpunctuation", "Po"}, {"s", "S"}, {"symbol", "S"},
    {"sm", "Sm"}, {"mathsymbol", "Sm"}, {"sc", "Sc"}, {"currencysymbol", "Sc"}, {"sk", "Sk"},
    {"modifiersymbol", "Sk"}, {"so", "So"}, {"othersymbol", "So"}, {"z", "Z"}, {"separator", "Z"},
    {"zs", "Zs"}, {"spaceseparator", "Zs"}, {"zl", "Zl"}, {"lineseparator", "Zl"}, {"zp", "Zp"},
    {"paragraphseparator", "Zp"}, {"c", "C"}, {"other", "C"}, {"cc", "Cc"}, {"control", "Cc"},
    {"cntrl", "Cc"}, {"cf", "Cf"}, {"format", "Cf"}, {"cs", "Cs"}, {"surrogate", "Cs"}, {"co", "Co"},
    {"privateuse", "Co"}, {"cn", "Cn"}, {"unassigned", "Cn"}, {"any", "Any"},
};

// The binary properties we translate; the regex crate tries these names
// before categories and scripts.
constexpr Alias kBinaryProperties[] = {
    {"alphabetic", "Alphabetic"}, {"alpha", "Alphabetic"}, {"whitespace", "White_Space"},
    {"wspace", "White_Space"}, {"space", "White_Space"}, {"uppercase", "Uppercase"}, {"upper", "Uppercase"},
    {"lowercase", "Lowercase"}, {"lower", "Lowercase"}, {"joincontrol", "Join_Control"},
    {"joinc", "Join_Control"}, {"emoji", "Emoji"}, {"extendedpictographic", "Extended_Pictographic"},
    {"extpict", "Extended_Pictographic"}, {"ideographic", "Ideographic"}, {"ideo", "Ideographic"},
};

// The classes that case folding leaves as they are (each holds every case
// of its members, as sweeps of the oracle over all code points show): the
// regex crate folds a class under `(?i)`, PCRE2 never folds a property, so
// only these two readings agree. \w is one of them (Alphabetic, marks,
// digits and joiners together); \p{L} is not (U+0345 folds to iota).
constexpr std::string_view kFoldClosed[] = {
    "N",  "Nd", "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S",  "Sm", "Sc", "Sk", "So", "Z",
    "Zs", "Zl", "Zp", "C",  "Cc", "Cf", "Co", "Cn", "Any", "Alphabetic", "White_Space", "Ideographic",
    "Join_Control", "sc:han", "sc:latin", "sc:cyrillic", "sc:arabic", "sc:hebrew", "sc:devanagari", "sc:thai",
    "sc:hangul", "sc:hiragana", "sc:katakana",
};

std::optional<std::string_view> find_alias(std::span<const Alias> table, std::string_view name) {
  for (const Alias& alias : table) {
    if (alias.name == name) return alias.pcre2;
  }
  return std::nullopt;
}

std::string normalize_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '_' || c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(cp));
  out += buffer;
}

// One piece of a class: a code point, a range, or PCRE2 class items.
struct ClassItem {
  char32_t first = 0;
  char32_t last = 0;
  std::string items;       // non-empty for escapes that stand for sets
  bool bracketed = false;  // `items` is a whole class, `[^...]`
};

struct Group {
  bool caseless;            // the flag when the group opened, restored at its end
  std::size_t output_start; // where the group begins in the output
};

class Translator {
 public:
  Translator(std::string_view pattern, Syntax syntax) : pattern_(pattern), syntax_(syntax) {}

  Result<Translation> run() {
    while (pos_ < pattern_.size()) {
      if (auto failure = step()) return std::move(*failure);
    }
    if (!groups_.empty()) return fail("a group is not closed");
    Translation translation;
    translation.pcre2_pattern = std::move(out_);
    translation.multi_line = syntax_ == Syntax::Oniguruma;
    return translation;
  }

 private:
  ErrorChain fail(std::string_view reason) const {
    std::string message = "regex `";
    message += pattern_;
    message += "`: ";
    message += reason;
    return ErrorChain::from_message(std::move(message));
  }

  bool at(std::string_view text) const { return pattern_.substr(pos_).starts_with(text); }

  char32_t take_code_point() {
    const walker::CodePoint cp = walker::decode_code_point(pattern_.data() + pos_);
    pos_ += cp.length;
    return cp.value;
  }

  void begin_atom() {
    atom_start_ = out_.size();
    have_atom_ = true;
  }

  // One construct outside a class; an error when it has no translation.
  std::optional<ErrorChain> step() {
    const char c = pattern_[pos_];
    switch (c) {
      case '\\':
        return escape();
      case '[':
        begin_atom();
        return char_class();
      case '(':
        return open_group();
      case ')':
        if (groups_.empty()) return fail("unopened `)`");
        ++pos_;
        out_ += ')';
        caseless_ = groups_.back().caseless;
        atom_start_ = groups_.back().output_start;
        have_atom_ = true;
        groups_.pop_back();
        return std::nullopt;
      case '|':
        ++pos_;
        out_ += '|';
        have_atom_ = false;
        return std::nullopt;
      case '*':
      case '+':
      case '?':
        ++pos_;
        return quantifier(std::string(1, c), false);
      case '{':
        return counted_repetition();
      case '.':
      case '^':
      case '$':
        ++pos_;
        begin_atom();
        out_ += c;
        have_atom_ = c == '.';
        return std::nullopt;
      default:
        begin_atom();
        append_literal(take_code_point());
        return std::nullopt;
    }
  }

  void append_literal(char32_t cp) {
    if ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
      out_ += static_cast<char>(cp);
    } else {
      append_code_point(out_, cp);
    }
  }

  // `text` is the operator (`*`, `+`, `?` or `{n,m}`); a `?` or `+` after it
  // makes it lazy or possessive, except that Oniguruma reads `{n,m}+` as a
  // repetition of the counted repetition.
  std::optional<ErrorChain> quantifier(std::string text, bool counted) {
    if (!have_atom_) return fail("a repetition operator has nothing to repeat");
    if (pos_ < pattern_.size() && (pattern_[pos_] == '?' || pattern_[pos_] == '+')) {
      const char suffix = pattern_[pos_++];
      if (suffix == '+' && counted && syntax_ == Syntax::Oniguruma) {
        out_.insert(atom_start_, "(?:");
        text += ")+";
      } else {
        text += suffix;
      }
    }
    out_ += text;
    have_atom_ = false;
    if (pos_ < pattern_.size() && (pattern_[pos_] == '*' || pattern_[pos_] == '+' || pattern_[pos_] == '?' ||
                                   pattern_[pos_] == '{')) {
      return fail("a repetition of a repetition");
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> read_count() {
    std::uint64_t value = 0;
    const std::size_t start = pos_;
    while (pos_ < pattern_.size() && pattern_[pos_] >= '0' && pattern_[pos_] <= '9') {
      value = value * 10 + static_cast<unsigned>(pattern_[pos_++] - '0');
      if (value > 65535) return std::nullopt;
    }
    if (pos_ == start) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }

  std::optional<ErrorChain> counted_repetition() {
    ++pos_;
    const std::optional<std::uint32_t> low = read_count();
    std::optional<std::uint32_t> high = low;
    bool open_ended = false;
    if (pos_ < pattern_.size() && pattern_[pos_] == ',') {
      ++pos_;
      high = read_count();
      open_ended = !high;
    }
    if (pos_ >= pattern_.size() || pattern_[pos_] != '}' || !low || (high && *high < *low)) {
      return fail("`{` is not a counted repetition {n}, {n,} or {n,m} (write `\\{` for the character)");
    }
    ++pos_;
    std::string text = "{" + std::to_string(*low);
    if (open_ended) {
      text += ",";
    } else if (*high != *low) {
      text += "," + std::to_string(*high);
    }
    text += "}";
    return quantifier(std::move(text), true);
  }

  std::optional<ErrorChain> open_group() {
    groups_.push_back(Group{caseless_, out_.size()});
    have_atom_ = false;
    if (!at("(?")) {
      ++pos_;
      out_ += "(?:";
      return std::nullopt;
    }
    for (const std::string_view kind : {"(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>"}) {
      if (at(kind)) {
        pos_ += kind.size();
        out_ += kind;
        return std::nullopt;
      }
    }
    if (at("(?P<") || at("(?<")) {
      const std::size_t close = pattern_.find('>', pos_);
      if (close == std::string_view::npos) return fail("a group name is not closed");
      pos_ = close + 1;
      out_ += "(?:";
      return std::nullopt;
    }
    return flags();
  }

  // `(?flags)` or `(?flags:...)`, flags among i, m and s, with `-` to clear.
  std::optional<ErrorChain> flags() {
    pos_ += 2;
    std::string text = "(?";
    bool clear = false;
    bool caseless = caseless_;
    while (pos_ < pattern_.size() && pattern_[pos_] != ')' && pattern_[pos_] != ':') {
      const char flag = pattern_[pos_++];
      if (flag == '-' && !clear) {
        clear = true;
      } else if (flag == 'i' || flag == 'm' || flag == 's') {
        if (flag == 'i') caseless = !clear;
      } else {
        return fail(std::string("the flag `") + flag + "` (only i, m and s are translated)");
      }
      text += flag;
    }
    if (pos_ >= pattern_.size()) return fail("a flag group is not closed");
    const char end = pattern_[pos_++];
    text += end;
    out_ += text;
    if (end == ')') {
      // A flag setting, not a group: it lasts to the end of the enclosing one.
      groups_.pop_back();
      have_atom_ = false;
    }
    caseless_ = caseless;
    return std::nullopt;
  }

  std::optional<ErrorChain> escape() {
    if (pos_ + 1 >= pattern_.size()) return fail("a `\\` ends the pattern");
    const char e = pattern_[pos_ + 1];
    switch (e) {
      case 'A':
      case 'z':
        pos_ += 2;
        out_ += '\\';
        out_ += e;
        have_atom_ = false;
        return std::nullopt;
      case 'b':
      case 'B':
        pos_ += 2;
        return boundary(e == 'b');
      default:
        break;
    }
    begin_atom();
    ClassItem item;
    if (auto failure = class_escape(item)) return failure;
    if (item.items.empty()) {
      append_literal(item.first);
    } else if (item.bracketed || item.items.find('\\', 1) == std::string::npos) {
      out_ += item.items;  // a class, or one property \p{..} or \P{..}
    } else {
      out_ += "[" + item.items + "]";
    }
    return std::nullopt;
  }

  // \b and \B by look-around on the word class of the syntax.
  std::optional<ErrorChain> boundary(bool at_boundary) {
    const std::string word =
        "[" + std::string(syntax_ == Syntax::Oniguruma ? kOnigWordItems : kWordItems) + "]";
    if (at_boundary) {
      out_ += "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
    } else {
      out_ += "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
    }
    have_atom_ = false;
    return std::nullopt;
  }

  // Hex digits up to `max_digits`, or within braces; the code point.
  std::optional<char32_t> hex_escape(std::size_t max_digits) {
    std::size_t end = pos_;
    bool braced = pos_ < pattern_.size() && pattern_[pos_] == '{';
    if (braced) {
      ++pos_;
      end = pattern_.find('}', pos_);
      if (end == std::string_view::npos || end == pos_ || end - pos_ > 8) return std::nullopt;
    } else {
      end = pos_ + max_digits;
      if (end > pattern_.size()) return std::nullopt;
    }
    std::uint32_t value = 0;
    for (; pos_ < end; ++pos_) {
      const char h = pattern_[pos_];
      unsigned digit;
      if (h >= '0' && h <= '9') {
        digit = static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        digit = static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        digit = static_cast<unsigned>(h - 'A' + 10);
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    if (braced) ++pos_;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
  }

  // Whether Oniguruma mode reads the escape at `at` as inside a class. It
  // rewrites `\w` before parsing, counting every unescaped `[` and `]`, so a
  // `]` that stands first in a class closes it there (`[]\w]` holds the
  // word class of the text outside classes). Escapes come in order.
  bool onig_rewrite_in_class(std::size_t at) {
    for (; onig_scan_ < at; ++onig_scan_) {
      const char c = pattern_[onig_scan_];
      if (c == '\\') {
        ++onig_scan_;
      } else if (c == '[') {
        ++onig_depth_;
      } else if (c == ']' && onig_depth_ > 0) {
        --onig_depth_;
      }
    }
    return onig_depth_ > 0;
  }

  // An escape that stands for one code point or a set, inside or outside a
  // class: fills `item` (a single code point, or class items).
  std::optional<ErrorChain> class_escape(ClassItem& item) {
    pos_ += 1;
    const char e = pattern_[pos_++];
    const auto single = [&](char32_t cp) {
      item.first = item.last = cp;
      return std::nullopt;
    };
    switch (e) {
      case 'd':
        item.items = "\\p{Nd}";
        return std::nullopt;
      case 'D':
        item.items = "\\P{Nd}";
        return std::nullopt;
      case 's':
        item.items = kSpaceItems;
        return std::nullopt;
      case 'S':
        item.items = "[^" + std::string(kSpaceItems) + "]";
        item.bracketed = true;
        return std::nullopt;
      case 'w':
      case 'W': {
        const std::string_view word = syntax_ == Syntax::FancyRegex         ? kWordItems
                                      : onig_rewrite_in_class(pos_ - 2) ? kOnigWordInClassItems
                                                                        : kOnigWordItems;
        if (e == 'W') {
          item.items = "[^" + std::string(word) + "]";
          item.bracketed = true;
        } else {
          item.items = word;
        }
        return std::nullopt;
      }
      case 'p':
      case 'P':
        return property(item, e == 'P');
      case 'n':
        return single('\n');
      case 't':
        return single('\t');
      case 'r':
        return single('\r');
      case 'f':
        return single('\f');
      case 'v':
        return single('\v');
      case 'a':
        return single('\a');
      case 'x':
      case 'u':
      case 'U': {
        const std::optional<char32_t> cp = hex_escape(e == 'x' ? 2 : e == 'u' ? 4 : 8);
        if (!cp) return fail(std::string("a malformed `\\") + e + "` escape");
        return single(*cp);
      }
      default:
        break;
    }
    const auto byte = static_cast<unsigned char>(e);
    if (byte < 0x80 && byte > 0x20 && !((e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z'))) {
      return single(static_cast<char32_t>(byte));
    }
    return fail(std::string("the escape `\\") + e + "` has no exact translation");
  }

  std::optional<ErrorChain> property(ClassItem& item, bool negated) {
    std::string_view name;
    if (pos_ < pattern_.size() && pattern_[pos_] == '{') {
      const std::size_t close = pattern_.find('}', pos_);
      if (close == std::string_view::npos) return fail("a `\\p{` is not closed");
      name = pattern_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
    } else if (pos_ < pattern_.size()) {
      const std::size_t start = pos_;
      take_code_point();  // one letter, which may take several bytes
      name = pattern_.substr(start, pos_ - start);
    } else {
      return fail("a `\\p` without a name");
    }
    std::string key = normalize_name(name);
    std::string pcre2;
    const std::size_t equals = key.find('=');
    if (equals != std::string::npos) {
      const std::string property = key.substr(0, equals);
      const std::string value = key.substr(equals + 1);
      if (property == "gc" || property == "generalcategory") {
        if (auto category = find_alias(kCategories, value)) pcre2 = *category;
      } else if (property == "sc" || property == "script") {
        pcre2 = "sc:" + value;
      } else if (property == "scx" || property == "scriptextensions") {
        pcre2 = "scx:" + value;
      }
    } else if (key != "cf" && key != "sc" && key != "lc" && find_alias(kBinaryProperties, key)) {
      pcre2 = *find_alias(kBinaryProperties, key);
    } else if (auto category = find_alias(kCategories, key)) {
      pcre2 = *category;
    } else if (key == "assigned") {
      pcre2 = "Cn";
      negated = !negated;
    } else if (!key.empty() && key.find_first_of(":^") == std::string::npos) {
      pcre2 = "sc:" + key;
    }
    // The regex crate has no class of the code points outside every script.
    if (pcre2.ends_with(":zzzz") || pcre2.ends_with(":unknown")) pcre2.clear();
    if (pcre2.empty()) return fail("the Unicode class `" + std::string(name) + "` has no exact translation");
    if (caseless_ && std::find(std::begin(kFoldClosed), std::end(kFoldClosed), pcre2) == std::end(kFoldClosed)) {
      return fail("the Unicode class `" + std::string(name) + "` under case folding (the engines fold it differently)");
    }
    item.items = (negated ? "\\P{" : "\\p{") + pcre2 + "}";
    return std::nullopt;
  }

  // A bracketed class with its nested classes and set operations (see
  // class_set.h), read as the regex crate reads it. fancy-regex first finds
  // where the class ends by counting brackets and hands that text on, so a
  // class whose end the two readings place apart (a nested class opening
  // with `]`, a range ending in `[`) is refused. Nesting lives on the
  // builder's stack, not on ours.
  std::optional<ErrorChain> char_class() {
    const std::size_t counted_end = counted_class_end();
    ClassSetBuilder builder;
    open_class(builder);
    for (;;) {
      if (pos_ >= pattern_.size()) return fail("a class is not closed");
      if (pattern_[pos_] == '[') {
        if (!posix_class(builder)) open_class(builder);
      } else if (pattern_[pos_] == ']') {
        ++pos_;
        if (builder.close()) break;
      } else if (at("&&") || at("--") || at("~~")) {
        builder.add_operator(pattern_[pos_]);
        pos_ += 2;
      } else if (auto failure = class_range(builder)) {
        return failure;
      }
    }
    if (pos_ != counted_end) return fail("a class whose end depends on how its brackets are counted");
    out_ += builder.text();
    return std::nullopt;
  }

  // Where fancy-regex ends the class that opens at pos_: at the `]` that
  // balances it, counting every unescaped `[` and `]` but a `]` right after
  // a `[` or `[^`; npos when none does.
  std::size_t counted_class_end() const {
    std::size_t depth = 0;
    for (std::size_t i = pos_; i < pattern_.size(); ++i) {
      if (pattern_[i] == '\\') {
        ++i;
      } else if (pattern_[i] == '[') {
        ++depth;
        if (i + 1 < pattern_.size() && pattern_[i + 1] == '^') ++i;
        if (i + 1 < pattern_.size() && pattern_[i + 1] == ']') ++i;
      } else if (pattern_[i] == ']' && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  // A `[` or `[^` and the members only its start may hold: any number of
  // `-`, or else one `]`.
  void open_class(ClassSetBuilder& builder) {
    ++pos_;
    const bool negated = at("^");
    if (negated) ++pos_;
    builder.open(negated);
    bool dash = false;
    for (; at("-"); ++pos_) {
      builder.add_items("\\x{2D}");
      dash = true;
    }
    if (!dash && at("]")) {
      ++pos_;
      builder.add_items("\\x{5D}");
    }
  }

  // `[:name:]` or `[:^name:]` with one of the ASCII names; false, reading
  // nothing, for anything else (a nested class then, as the regex crate
  // backs up to read it).
  bool posix_class(ClassSetBuilder& builder) {
    if (!at("[:")) return false;
    std::size_t name_start = pos_ + 2;
    const bool negated = name_start < pattern_.size() && pattern_[name_start] == '^';
    if (negated) ++name_start;
    const std::size_t colon = pattern_.find(':', name_start);
    if (colon == std::string_view::npos || !pattern_.substr(colon).starts_with(":]")) return false;
    const std::optional<std::string_view> items = posix_class_items(pattern_.substr(name_start, colon - name_start));
    if (!items) return false;
    pos_ = colon + 2;
    if (negated) {
      builder.add_class("[^" + std::string(*items) + "]");
    } else {
      builder.add_items(*items);
    }
    return true;
  }

  // One member: a code point, a range, or an escape standing for a set. A
  // `-` makes a range unless `]` or another `-` follows it.
  std::optional<ErrorChain> class_range(ClassSetBuilder& builder) {
    ClassItem item;
    if (auto failure = class_member(item)) return failure;
    if (at("-") && !at("-]") && !at("--")) {
      if (!item.items.empty()) return fail("a class range from a set");
      ++pos_;
      ClassItem last;
      if (pos_ >= pattern_.size() || pattern_[pos_] == '[') return fail("a malformed class range");
      if (auto failure = class_member(last)) return failure;
      if (!last.items.empty() || last.first < item.first) return fail("a malformed class range");
      item.last = last.first;
    }
    if (item.bracketed) {
      builder.add_class(item.items);
    } else if (!item.items.empty()) {
      builder.add_items(item.items);
    } else {
      std::string range;
      append_code_point(range, item.first);
      if (item.last != item.first) {
        range += '-';
        append_code_point(range, item.last);
      }
      builder.add_items(range);
    }
    return std::nullopt;
  }

  std::optional<ErrorChain> class_member(ClassItem& item) {
    if (pattern_[pos_] == '\\') {
      if (pos_ + 1 >= pattern_.size()) return fail("a `\\` ends the pattern");
      if (pattern_[pos_ + 1] == 'b' || pattern_[pos_ + 1] == 'B') return fail("`\\b` inside a class");
      return class_escape(item);
    }
    item.first = item.last = take_code_point();
    return std::nullopt;
  }

  std::string_view pattern_;
  Syntax syntax_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<Group> groups_;
  bool caseless_ = false;
  bool have_atom_ = false;
  std::size_t atom_start_ = 0;
  std::size_t onig_scan_ = 0;   // how far onig_rewrite_in_class has counted
  std::size_t onig_depth_ = 0;  // the classes it counts open there
};

}  // namespace

Result<Translation> translate_pattern(std::string_view pattern, Syntax syntax) {
  return Translator(pattern, syntax).run();
}

}  // namespace regex
