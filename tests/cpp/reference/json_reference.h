// A literal reading of the JSON grammar (RFC 8259), byte by byte and
// recursive, for tests only: the slow, obvious reference that the fast
// reader is compared with. Like the reader, it refuses a \u escape naming a
// lone surrogate, and it copies bytes >= 0x80 as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace json_reference {

// TooDeep is kept apart from Invalid because the parser gave up at its depth limit and has not
// judged the rest of the text.
enum class Verdict { Valid, Invalid, TooDeep };

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Verdict document() {
    // value() has skipped the whitespace on both sides, so anything left over is trailing content
    // and makes the text invalid.
    const bool ok = value() && (whitespace(), i_ == s_.size());
    // This is tested first, since hitting the depth limit also makes value() return false.
    if (too_deep_) return Verdict::TooDeep;
    return ok ? Verdict::Valid : Verdict::Invalid;
  }

  // The contents of the string literal that is the whole text.
  std::optional<std::string> string_literal() {
    std::string out;
    // No whitespace is allowed around the literal: the opening quote must be the first byte and
    // the closing quote the last.
    if (!string(out) || i_ != s_.size()) return std::nullopt;
    return out;
  }

 private:
  static constexpr int kMaxDepth = 1000;  // keeps this recursion within the stack, sanitizers included

  bool more() const { return i_ < s_.size(); }
  bool eat(char c) {
    if (!more() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  void whitespace() {
    while (more() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool value() {
    whitespace();
    if (!more()) return false;
    bool ok = false;
    switch (s_[i_]) {
      case '{': ok = container('}'); break;
      case '[': ok = container(']'); break;
      case '"': {
        std::string ignored;
        ok = string(ignored);
        break;
      }
      case 't': ok = word("true"); break;
      case 'f': ok = word("false"); break;
      case 'n': ok = word("null"); break;
      // Any other byte lands here, and number() refuses it unless it starts a number. That is how
      // the "]" in "[1,]" is rejected.
      default: ok = number();
    }
    whitespace();
    return ok;
  }

  bool container(char closer) {
    // Depth 1000 is accepted and 1001 is not. Failing paths leave depth_ raised, which has no
    // effect because a failure ends the whole parse.
    if (++depth_ > kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    ++i_;
    whitespace();
    // An empty container can close only here; after a comma the loop demands another member.
    if (eat(closer)) return --depth_, true;
    for (;;) {
      if (closer == '}') {
        std::string key;
        whitespace();
        if (!string(key)) return false;
        whitespace();
        if (!eat(':')) return false;
      }
      if (!value()) return false;
      if (eat(closer)) return --depth_, true;
      if (!eat(',')) return false;
    }
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool digit() const { return more() && s_[i_] >= '0' && s_[i_] <= '9'; }
  bool digits() {
    if (!digit()) return false;
    while (digit()) ++i_;
    return true;
  }
  bool number() {
    eat('-');
    // A leading zero must stand alone before the fraction or exponent: "0.5" and "-0" pass, "01"
    // does not.
    if (eat('0')) {
      if (digit()) return false;
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      // At most one sign is taken, so in "1e+-5" the minus is left for digits(), which fails.
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& unit) {
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (!more()) return false;
      const char c = s_[i_++];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // `cp` is at most 0x10FFFF and no surrogate, because escape() has already refused or combined
  // those. For example, 0xE9 becomes C3 A9.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool escape(std::string& out) {
    if (!more()) return false;
    const char c = s_[i_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    // A low surrogate is valid only as the second half of a pair, which the next branch reads
    // itself.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, unit);
    return true;
  }

  bool string(std::string& out) {
    if (!eat('"')) return false;
    for (;;) {
      if (!more()) return false;
      const char c = s_[i_++];
      if (c == '"') return true;
      // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
      // would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else {
        out += c;
      }
    }
  }

  // The parser holds only a view and never rewinds i_, so the text must outlive it and each parser
  // serves one reading.
  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool too_deep_ = false;
};

inline Verdict check(std::string_view text) { return Parser(text).document(); }

inline std::optional<std::string> decode_string(std::string_view literal) { return Parser(literal).string_literal(); }

}  // namespace json_reference
