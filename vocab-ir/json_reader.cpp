#include "vocab-ir/json_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "vocab-ir/bytes.h"
#include "vocab-ir/utf8.h"

namespace vocab_ir {
namespace {

static_assert(std::endian::native == std::endian::little, "the string scan reads words little-endian");

constexpr std::uint64_t kOnes = kEveryByte;
constexpr std::uint64_t kHighBits = kHighBitOfEach;

// Sets the high bit of each byte of `word` that is '"', '\\' or below 0x20.
// A borrow can mark a byte above a marked one wrongly, never one below it,
// so the lowest mark is exact.
std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t marks =
      ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word);
  return marks & kHighBits;
}

bool is_special(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// The first '"', '\\' or control byte in [p, end), or end. Token strings are
// short but skipped sections hold long ones, so eight bytes are tested a step.
[[gnu::always_inline]] inline const char* find_special(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    if (const std::uint64_t marks = special_bytes(load_u64(p))) return p + std::countr_zero(marks) / 8;
  }
  while (p != end && !is_special(*p)) ++p;
  return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sets the high bit of each byte of `word` that is no ASCII digit. The high
// bits are cleared before the addition, so no byte carries into the next.
std::uint64_t non_digit_bytes(std::uint64_t word) {
  const std::uint64_t offset = word ^ (kOnes * '0');  // a digit's byte becomes 0 to 9
  return (((offset & ~kHighBits) + kOnes * (0x80 - 10)) | offset) & kHighBits;
}

// The value of eight digits (each byte 0 to 9), the first in the lowest
// byte: pairs, then fours, then all eight, a multiplication each.
std::uint32_t eight_digits(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  digits = (((digits & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
  return static_cast<std::uint32_t>(digits);
}

// The integer from 0 to 4294967295 at p without sign, fraction or exponent:
// where it ends, or null. Ids mostly have fewer than eight digits, which are
// found and converted in one word; longer ones and the last bytes of the
// text take the digit loop.
const char* plain_uint32_at(const char* first, const char* end, std::uint32_t& out) {
  if (end - first >= 8) {
    const std::uint64_t word = load_u64(first);
    if (const std::uint64_t marks = non_digit_bytes(word)) {
      const unsigned n = static_cast<unsigned>(std::countr_zero(marks)) / 8;
      const char* const stop = first + n;  // inside the word, so not the end
      if (n == 0 || (first[0] == '0' && n > 1) || *stop == '.' || *stop == 'e' || *stop == 'E') return nullptr;
      // Bytes above the digits may borrow from one another, never from a digit.
      out = eight_digits((word - kOnes * '0') << (64 - 8 * n));
      return stop;
    }
  }
  constexpr std::size_t kMaxDigits = 10;  // 4294967295
  // One digit more than fits is read, so that a longer number is refused.
  const char* const limit = end - first > static_cast<std::ptrdiff_t>(kMaxDigits) ? first + kMaxDigits + 1 : end;
  const char* p = first;
  std::uint64_t value = 0;
  for (unsigned digit; p != limit && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
    value = value * 10 + digit;
  }
  const auto n = static_cast<std::size_t>(p - first);
  if (n == 0 || n > kMaxDigits || value > 0xFFFFFFFFu || (first[0] == '0' && n > 1)) return nullptr;
  if (p != end && (*p == '.' || *p == 'e' || *p == 'E')) return nullptr;
  out = static_cast<std::uint32_t>(value);
  return p;
}

// The end of the run of digits from p. Scores are written with up to
// seventeen digits, so eight are tested a step.
const char* skip_digit_run(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    if (const std::uint64_t marks = non_digit_bytes(load_u64(p))) return p + std::countr_zero(marks) / 8;
  }
  while (p != end && is_digit(*p)) ++p;
  return p;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The byte a one-letter escape stands for, or 0 when it is none.
char simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, std::uint32_t code_point) {
  char bytes[4];
  out.append(bytes, encode_code_point(code_point, bytes));
}

std::string_view kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return "an object";
    case JsonKind::Array: return "an array";
    case JsonKind::String: return "a string";
    case JsonKind::Number: return "a number";
    case JsonKind::Boolean: return "a boolean";
    case JsonKind::Null: return "null";
    default: return "no value";
  }
}

bool fits_in_64_bits(std::string_view integer) {
  const char* first = integer.data();
  const char* last = first + integer.size();
  if (integer[0] == '-') {
    std::int64_t value;
    return std::from_chars(first, last, value).ec == std::errc();
  }
  std::uint64_t value;
  return std::from_chars(first, last, value).ec == std::errc();
}

// The power of ten of a number's leading significant digit (1e400 -> 400,
// 0.002 -> -3), saturating. Only its sign is used: it tells a number beyond
// the double range from one too small for it. The number is not zero.
long long decimal_magnitude(std::string_view lexeme) {
  constexpr long long kCap = 1'000'000'000'000'000LL;
  const std::size_t n = lexeme.size();
  std::size_t i = lexeme[0] == '-' ? 1 : 0;
  long long magnitude = -1;
  for (; i < n && is_digit(lexeme[i]); ++i) {
    if (magnitude >= 0 || lexeme[i] != '0') ++magnitude;
  }
  if (i < n && lexeme[i] == '.') {
    for (++i; magnitude < 0 && i < n && lexeme[i] == '0'; ++i) --magnitude;
    while (i < n && is_digit(lexeme[i])) ++i;
  }
  long long exponent = 0;
  bool negative_exponent = false;
  if (i < n) {  // at the 'e' or 'E'
    ++i;
    negative_exponent = lexeme[i] == '-';
    if (lexeme[i] == '-' || lexeme[i] == '+') ++i;
    for (; i < n; ++i) exponent = std::min(kCap, exponent * 10 + (lexeme[i] - '0'));
  }
  return magnitude + (negative_exponent ? -exponent : exponent);
}

}  // namespace

JsonKind JsonReader::peek() {
  skip_whitespace();
  if (pos_ == text_.size()) return JsonKind::End;
  switch (text_[pos_]) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 't':
    case 'f': return JsonKind::Boolean;
    case 'n': return JsonKind::Null;
    default: return text_[pos_] == '-' || is_digit(text_[pos_]) ? JsonKind::Number : JsonKind::Invalid;
  }
}

bool JsonReader::read_string(std::string_view& out) {
  const char* const begin = text_.data() + pos_ + 1;
  const char* const end = text_.data() + text_.size();
  const char* const stop = find_special(begin, end);
  if (stop != end && *stop == '"') {
    out = std::string_view(begin, static_cast<std::size_t>(stop - begin));
    pos_ = static_cast<std::size_t>(stop + 1 - text_.data());
    return true;
  }
  buffer_.assign(begin, stop);
  return read_escaped_rest(stop, out);
}

// The slow half of read_string, from the first escape (or fault) on: the
// contents are unescaped into buffer_.
bool JsonReader::read_escaped_rest(const char* p, std::string_view& out) {
  const char* const end = text_.data() + text_.size();
  for (;;) {
    if (p == end) return fail_at(text_.size(), "end of input inside a string");
    if (*p == '"') break;
    if (*p != '\\') return fail_at(static_cast<std::size_t>(p - text_.data()), "control character in a string");
    if (!append_escape(p)) return false;
    const char* const stop = find_special(p, end);
    buffer_.append(p, stop);
    p = stop;
  }
  out = buffer_;
  pos_ = static_cast<std::size_t>(p + 1 - text_.data());
  return true;
}

// Appends the character of the escape at p (a backslash) and moves p past
// it. A surrogate escape must be a high one followed at once by an escaped
// low one: alone it stands for no character and has no UTF-8 form.
bool JsonReader::append_escape(const char*& p) {
  const std::size_t escape = static_cast<std::size_t>(p - text_.data());
  if (escape + 1 == text_.size()) return fail_at(text_.size(), "end of input inside a string");
  if (const char c = simple_escape(p[1])) {
    buffer_ += c;
    p += 2;
    return true;
  }
  if (p[1] != 'u') return fail_at(escape, "invalid escape");
  std::uint32_t unit = 0;
  if (!read_hex4(p + 2, unit)) return false;
  p += 6;
  if (is_high_surrogate(unit)) {
    std::uint32_t low = 0;
    const bool escaped_next = text_.size() - (escape + 6) >= 2 && p[0] == '\\' && p[1] == 'u';
    if (!escaped_next) return fail_at(escape, "lone surrogate in a \\u escape");
    if (!read_hex4(p + 2, low)) return false;
    if (!is_low_surrogate(low)) return fail_at(escape, "lone surrogate in a \\u escape");
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    p += 6;
  } else if (is_low_surrogate(unit)) {
    return fail_at(escape, "lone surrogate in a \\u escape");
  }
  append_utf8(buffer_, unit);
  return true;
}

bool JsonReader::read_hex4(const char* p, std::uint32_t& value) {
  const std::size_t start = static_cast<std::size_t>(p - text_.data());
  value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = start + i < text_.size() ? hex_value(p[i]) : -1;
    if (digit < 0) return fail_at(start + i, "invalid \\u escape: expected four hex digits");
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool JsonReader::read_number(JsonNumber& out) {
  const char* const first = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* p = first;
  // A fault is reported where the cursor stopped.
  const auto fail_here = [&](const char* description) {
    pos_ = static_cast<std::size_t>(p - text_.data());
    return fail(description);
  };
  const auto digits = [&] {
    const char* const start = p;
    p = skip_digit_run(p, end);
    return p != start;
  };
  out.integral = true;
  if (p != end && *p == '-') ++p;
  if (p != end && *p == '0') {
    ++p;
    if (p != end && is_digit(*p)) return fail_here("invalid number: leading zero");
  } else if (!digits()) {
    return fail_here("invalid number");
  }
  if (p != end && *p == '.') {
    ++p;
    out.integral = false;
    if (!digits()) return fail_here("invalid number");
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    out.integral = false;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return fail_here("invalid number");
  }
  out.lexeme = std::string_view(first, static_cast<std::size_t>(p - first));
  pos_ = static_cast<std::size_t>(p - text_.data());
  return true;
}

bool JsonReader::read_plain_uint32(std::uint32_t& out) {
  const char* const end = plain_uint32_at(text_.data() + pos_, text_.data() + text_.size(), out);
  if (end == nullptr) return false;
  pos_ = static_cast<std::size_t>(end - text_.data());
  return true;
}

// A vocabulary member in one step: the key up to its closing quote, the
// colon with the whitespace around it, the id. Anything else leaves the
// cursor where it was, for read_key and the member's own reading, which
// then meet exactly what they always did.
bool JsonReader::read_id_member(std::string_view& key, std::uint32_t& value) {
  const char* const end = text_.data() + text_.size();
  const char* const open = text_.data() + pos_;
  if (open == end || *open != '"') return false;
  const char* const close = find_special(open + 1, end);
  if (close == end || *close != '"') return false;
  const char* p = close + 1;
  while (p != end && is_whitespace(*p)) ++p;
  if (p == end || *p != ':') return false;
  ++p;
  while (p != end && is_whitespace(*p)) ++p;
  const char* const after = p == end ? nullptr : plain_uint32_at(p, end, value);
  if (after == nullptr) return false;
  key = std::string_view(open + 1, static_cast<std::size_t>(close - open - 1));
  key_offset_ = pos_;
  pos_ = static_cast<std::size_t>(after - text_.data());
  return true;
}

bool JsonReader::read_literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail("invalid literal");
  pos_ += word.size();
  return true;
}

bool JsonReader::read_null() { return read_literal("null"); }

bool JsonReader::enter_container() {
  if (depth_ == kMaxDecodedDepth) return fail("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

bool JsonReader::fail_unexpected(std::string_view expected) {
  if (pos_ == text_.size()) return fail("unexpected end of input");
  return fail(runeforge::format_message("expected {}", expected));
}

bool JsonReader::skip_scalar(JsonKind kind) {
  switch (kind) {
    case JsonKind::String: {
      std::string_view ignored;
      return read_string(ignored);
    }
    case JsonKind::Number: {
      JsonNumber ignored;
      return read_number(ignored);
    }
    case JsonKind::Boolean: return read_literal(text_[pos_] == 't' ? "true" : "false");
    case JsonKind::Null: return read_null();
    case JsonKind::End: return fail("unexpected end of input");
    default: return fail("expected a value");  // containers never come here
  }
}

// Skipping keeps the closers it still waits for on a heap-held stack
// instead of recursing, one byte per open container, so the call stack is the
// same at any depth. The outer loop starts one value per turn; the inner one
// closes every container that ends after it, and stops at the next item.
bool JsonReader::skip(std::size_t max_depth) {
  std::vector<char>& closers = skip_closers_;
  closers.clear();
  std::string_view key;
  for (;;) {
    const JsonKind kind = peek();
    const bool opened = kind == JsonKind::Object || kind == JsonKind::Array;
    if (opened) {
      if (closers.size() == max_depth) return fail("recursion limit exceeded");
      closers.push_back(kind == JsonKind::Object ? '}' : ']');
      ++pos_;
    } else if (!skip_scalar(kind)) {
      return false;
    }
    for (bool first = opened;; first = false) {
      if (closers.empty()) return true;
      bool more = false;
      if (!next_item(closers.back(), first, more)) return false;
      if (more) break;
      closers.pop_back();
    }
    if (closers.back() == '}' && !read_key(key)) return false;
  }
}

bool JsonReader::expect_end() {
  skip_whitespace();
  return pos_ == text_.size() || fail("trailing characters");
}

bool JsonReader::fail_at(std::size_t offset, std::string description) {
  fault_offset_ = offset;
  fault_description_ = std::move(description);
  return false;
}

bool JsonReader::fail_type(std::string_view expected) {
  const JsonKind kind = peek();
  const std::size_t start = pos_;
  if (kind != JsonKind::Object && kind != JsonKind::Array && !skip_scalar(kind)) return false;
  std::string description = "invalid type: ";
  description.append(kind_name(kind)).append(", expected ").append(expected);
  return fail_at(start, std::move(description));
}

runeforge::ErrorChain JsonReader::error() const {
  const std::string_view before = text_.substr(0, fault_offset_);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  return runeforge::ErrorChain::from_json(fault_description_, line, fault_offset_ - line_start + 1);
}

bool json_number_to_float(const JsonNumber& number, float& out) {
  const char* const first = number.lexeme.data();
  const char* const last = first + number.lexeme.size();
  if (number.integral && fits_in_64_bits(number.lexeme)) {
    std::from_chars(first, last, out);  // below 2^64 in magnitude: always in the float range
    return true;
  }
  double value = 0;
  if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
    if (decimal_magnitude(number.lexeme) > 0) return false;
    value = first[0] == '-' ? -0.0 : 0.0;
  }
  out = static_cast<float>(value);
  return true;
}

}  // namespace vocab_ir
