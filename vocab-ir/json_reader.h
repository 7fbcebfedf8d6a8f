// A strict JSON reader (RFC 8259 exactly): a pull-style cursor over a whole
// text that the schema decoder drives token by token.
//
// Every reading call returns false on a fault and records it; the caller
// returns false at once and the outermost caller turns the fault into an
// ErrorChain with error(). Line and column are worked out only then.
//
// Two ways of passing over a value:
// - decoding (read_object / read_array): containers count towards a nesting
//   limit of 127, the document's outer value being the first;
// - skipping (skip_value): syntax only, with a heap-held stack instead of
//   recursion, so a value of any depth is passed over without using up the
//   call stack.
//
// The text is taken to be valid UTF-8 already, so bytes >= 0x80 inside a
// string are copied as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "module/error_chain.h"

namespace vocab_ir {

// What the next value is, judged by its first byte alone.
enum class JsonKind : unsigned char { Object, Array, String, Number, Boolean, Null, End, Invalid };

// A number as written: the lexeme follows the JSON grammar.
struct JsonNumber {
  std::string_view lexeme;
  bool integral = true;  // no fraction and no exponent
};

inline constexpr std::size_t kMaxDecodedDepth = 127;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips whitespace and names the value that starts there; consumes nothing
  // else. End means the text is exhausted, Invalid that no value can start.
  JsonKind peek();
  // Byte offset of the cursor; after peek() it is where the value starts.
  std::size_t offset() const { return pos_; }
  // Byte offset of the last object key read (its opening quote).
  std::size_t key_offset() const { return key_offset_; }

  // Reads the string at the cursor (peek() == String). `out` views the text
  // itself when the string holds no escape, else an internal buffer; it stays
  // valid until the next string is read.
  [[nodiscard]] bool read_string(std::string_view& out);
  // Reads the number at the cursor (peek() == Number); checks the grammar,
  // not the range.
  [[nodiscard]] bool read_number(JsonNumber& out);
  // The common case of a number (peek() == Number) in one step: when it is
  // an integer from 0 to 4294967295 without sign, fraction or exponent,
  // reads it into `out` and returns true; otherwise consumes nothing and
  // returns false, leaving the number to read_number.
  [[nodiscard]] bool read_plain_uint32(std::uint32_t& out);
  // Reads the literal null at the cursor (peek() == Null).
  [[nodiscard]] bool read_null();

  // Reads the object at the cursor (peek() == Object), calling
  // on_member(key) for each member once its key and colon are read; the
  // callback must read or skip the value and return false on a fault.
  template <class OnMember>
  [[nodiscard]] bool read_object(OnMember&& on_member);
  // The same for an object whose values are mostly token ids: a member
  // whose key holds no escape and whose value read_plain_uint32 would take
  // is read in one step and goes to on_id(key, value) instead; any other
  // member is read as above, from the same place.
  template <class OnId, class OnMember>
  [[nodiscard]] bool read_object(OnId&& on_id, OnMember&& on_member);
  // Reads the array at the cursor (peek() == Array), calling
  // on_element(index) for each element, which must read or skip it.
  template <class OnElement>
  [[nodiscard]] bool read_array(OnElement&& on_element);

  // Passes over one well-formed value of any kind and depth.
  [[nodiscard]] bool skip_value() { return skip(std::numeric_limits<std::size_t>::max()); }
  // Passes over one well-formed value whose containers count towards the
  // nesting limit, as if it were decoded.
  [[nodiscard]] bool skip_decoded_value() { return skip(kMaxDecodedDepth - depth_); }
  // Checks that only whitespace is left.
  [[nodiscard]] bool expect_end();

  // Record a fault at the cursor or at `offset`; both return false.
  [[nodiscard]] bool fail(std::string description) { return fail_at(pos_, std::move(description)); }
  [[nodiscard]] bool fail_at(std::size_t offset, std::string description);
  // Refuses the value at the cursor as not being `expected`. A scalar is read
  // first, so a syntax fault inside it is reported as such; no value at all
  // is reported as the syntax fault it is.
  [[nodiscard]] bool fail_type(std::string_view expected);

  // The recorded fault, "description at line L column C" (both from 1, the
  // column in bytes). Only after a call returned false.
  runeforge::ErrorChain error() const;

 private:
  // Inline: it runs before every token, and most calls find no whitespace.
  void skip_whitespace() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
  }
  static bool is_whitespace(char c) { return c <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t'); }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool fail_unexpected(std::string_view expected);
  [[nodiscard]] bool enter_container();
  [[nodiscard]] bool next_item(char closer, bool first, bool& more);
  [[nodiscard]] bool read_key(std::string_view& key);
  [[nodiscard]] bool read_id_member(std::string_view& key, std::uint32_t& value);
  [[nodiscard]] bool read_escaped_rest(const char* p, std::string_view& out);
  [[nodiscard]] bool append_escape(const char*& p);
  [[nodiscard]] bool read_hex4(const char* p, std::uint32_t& value);
  [[nodiscard]] bool read_literal(std::string_view word);
  [[nodiscard]] bool skip_scalar(JsonKind kind);
  [[nodiscard]] bool skip(std::size_t max_depth);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;           // decoded containers open around the cursor
  std::size_t key_offset_ = 0;
  std::string buffer_;              // unescaped string contents, reused
  std::vector<char> skip_closers_;  // the closers a skip still waits for, reused
  std::string fault_description_;
  std::size_t fault_offset_ = 0;
};

// Converts a number to the nearest float (ties to even). An integer that fits
// in 64 bits is converted directly; any other number by way of its double
// value, so magnitudes past the float range give an infinity of that sign
// and tiny ones a zero of that sign. False when it lies beyond the double
// range.
[[nodiscard]] bool json_number_to_float(const JsonNumber& number, float& out);

// Called right after an opener (first) or after a value: consumes the comma
// or the closer that follows and tells whether another item comes.
inline bool JsonReader::next_item(char closer, bool first, bool& more) {
  skip_whitespace();
  if (at(closer)) {
    ++pos_;
    more = false;
    return true;
  }
  more = true;
  if (first) return true;
  if (!at(',')) return fail_unexpected(closer == ']' ? "`,` or `]`" : "`,` or `}`");
  ++pos_;
  skip_whitespace();
  return !at(closer) || fail("trailing comma");
}

inline bool JsonReader::read_key(std::string_view& key) {
  if (!at('"')) return fail_unexpected("a string key");
  key_offset_ = pos_;
  if (!read_string(key)) return false;
  skip_whitespace();
  if (!at(':')) return fail_unexpected("`:`");
  ++pos_;
  return true;
}

namespace detail {
struct NoIdMembers {};
}  // namespace detail

template <class OnMember>
bool JsonReader::read_object(OnMember&& on_member) {
  return read_object(detail::NoIdMembers{}, on_member);
}

template <class OnId, class OnMember>
bool JsonReader::read_object(OnId&& on_id, OnMember&& on_member) {
  if (!enter_container()) return false;
  std::string_view key;
  [[maybe_unused]] std::uint32_t id = 0;
  for (bool first = true;; first = false) {
    bool more = false;
    if (!next_item('}', first, more)) return false;
    if (!more) break;
    if constexpr (!std::is_same_v<std::decay_t<OnId>, detail::NoIdMembers>) {
      if (read_id_member(key, id)) {
        on_id(key, id);
        continue;
      }
    }
    if (!read_key(key) || !on_member(key)) return false;
  }
  --depth_;
  return true;
}

template <class OnElement>
bool JsonReader::read_array(OnElement&& on_element) {
  if (!enter_container()) return false;
  for (std::size_t index = 0;; ++index) {
    bool more = false;
    if (!next_item(']', index == 0, more)) return false;
    if (!more) break;
    if (!on_element(index)) return false;
  }
  --depth_;
  return true;
}

}  // namespace vocab_ir
