// The shortcuts the definition decoder takes on its hot paths, each against
// the plain way of doing the same thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>

#include "vocab-ir/json_reader.h"
#include "vocab-ir/seeded_hash.h"

namespace {

// What read_plain_uint32 must agree with: read_number, then an unsigned
// 32-bit conversion of an integral lexeme without a sign.
struct PlainRead {
  bool taken;
  std::uint32_t value;
  std::size_t offset;  // cursor afterwards
};

PlainRead through_read_number(std::string_view text) {
  vocab_ir::JsonReader reader(text);
  vocab_ir::JsonNumber number;
  if (reader.peek() != vocab_ir::JsonKind::Number || !reader.read_number(number)) return {false, 0, 0};
  std::uint32_t value = 0;
  const char* first = number.lexeme.data();
  const char* last = first + number.lexeme.size();
  const bool fits = number.integral && first[0] != '-' && std::from_chars(first, last, value).ec == std::errc() &&
                    std::from_chars(first, last, value).ptr == last;
  return {fits, value, fits ? reader.offset() : 0};
}

PlainRead through_fast_path(std::string_view text) {
  vocab_ir::JsonReader reader(text);
  static_cast<void>(reader.peek());
  const std::size_t start = reader.offset();
  std::uint32_t value = 0;
  const bool taken = reader.read_plain_uint32(value);
  if (!taken) EXPECT_EQ(reader.offset(), start) << text << ": a refused number must stay unread";
  return {taken, taken ? value : 0, taken ? reader.offset() : 0};
}

TEST(JsonFastPaths, PlainUint32AgreesWithReadNumber) {
  const std::string cases[] = {
      "0",         "7",           "42,",         "42}",         "42 ",          "4294967295", "4294967296",
      "9999999999", "10000000000", "12345678901", "00",          "01",           "0.5",        "1.0",
      "1e5",        "1E5",         "1e",          "-1",          "-0",           "0,",         "  17\n",
      "3]",         "123456789",   "1234567890",  "4294967295x", "18446744073709551616"};
  for (const std::string& text : cases) {
    const PlainRead fast = through_fast_path(text);
    const PlainRead plain = through_read_number(text);
    // The fast path may decline numbers the plain path accepts, but never
    // accepts what it refuses, nor reads anything differently.
    if (fast.taken) {
      EXPECT_TRUE(plain.taken) << text;
      EXPECT_EQ(fast.value, plain.value) << text;
      EXPECT_EQ(fast.offset, plain.offset) << text;
    }
  }
  // The cases it exists for are taken.
  for (const char* text : {"0", "7,", "4294967295", "50256}"}) EXPECT_TRUE(through_fast_path(text).taken) << text;
}

// Numbers of every digit count up to twelve, leading zeros included, before
// every kind of byte that may end or continue one, with and without the
// eight bytes at hand that let the fast path read a whole word.
TEST(JsonFastPaths, PlainUint32AgreesOnEveryDigitCount) {
  std::mt19937 rng(3);
  const std::string stops[] = {"", ",", "}", " ", "\n", ".5", "e1", "E1", "x", "]", "-", "/", ":"};
  for (std::size_t digits = 1; digits <= 12; ++digits) {
    for (int round = 0; round < 40; ++round) {
      std::string number;
      for (std::size_t i = 0; i < digits; ++i) {
        number += static_cast<char>('0' + (i == 0 && round % 4 == 0 ? 0 : rng() % 10));  // a leading zero now and then
      }
      for (const std::string& stop : stops) {
        for (const std::size_t padding : {0, 8}) {
          const std::string text = number + stop + std::string(padding, ' ');
          const PlainRead fast = through_fast_path(text);
          const PlainRead plain = through_read_number(text);
          EXPECT_EQ(fast.taken, plain.taken) << text;
          EXPECT_EQ(fast.value, plain.value) << text;
          EXPECT_EQ(fast.offset, plain.offset) << text;
        }
      }
    }
  }
}

// What a reading of an object saw: each member's key, where the key began
// and the id or the value's kind; then the verdict and the fault.
std::string members_seen(std::string_view text, bool id_path) {
  vocab_ir::JsonReader reader(text);
  std::string seen;
  const auto on_id = [&](std::string_view key, std::uint32_t id) {
    seen += "[" + std::string(key) + "]@" + std::to_string(reader.key_offset()) + "=" + std::to_string(id) + ";";
  };
  const auto on_member = [&](std::string_view key) {
    seen += "[" + std::string(key) + "]@" + std::to_string(reader.key_offset()) + "=";
    std::uint32_t id = 0;
    if (reader.peek() == vocab_ir::JsonKind::Number && reader.read_plain_uint32(id)) {
      seen += std::to_string(id) + ";";
      return true;
    }
    seen += "other;";
    return reader.skip_value();
  };
  if (reader.peek() != vocab_ir::JsonKind::Object) return "no object";
  const bool read = id_path ? reader.read_object(on_id, on_member) : reader.read_object(on_member);
  seen += read ? "ok" : "fault: " + reader.error().lower()->description;
  return seen;
}

// The one-step reading of vocabulary members against reading each member's
// key and value apart: members of every shape the shortcut takes or
// declines, with whitespace around every part, and every prefix of each
// object, so that each fault is met where the shortcut gives up.
TEST(JsonFastPaths, IdMembersAgreeWithTheMemberPath) {
  const std::string keys[] = {"\"a\"", "\"\"", "\"##ing\"", "\"a\\\"b\"", "\"\\u00e9\"", "\"x\ty\"",
                              "\"long token of many bytes\"", "7", "\"open"};
  const std::string colons[] = {":", " : ", "\n\t:\r ", " ", ""};
  const std::string values[] = {"0", "42", "50256", "12345678", "123456789", "4294967295", "4294967296", "01",
                                "-1", "1.5", "2e3", "\"id\"", "null", "[1]", "", "99999999999"};
  const std::string seps[] = {",", " ,\n  ", ""};
  std::mt19937 rng(11);
  const auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
  for (int round = 0; round < 3000; ++round) {
    std::string text = "{";
    const int members = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < members; ++m) {
      if (m > 0) text += pick(seps);
      text += std::string(rng() % 3, ' ') + pick(keys) + pick(colons) + pick(values);
    }
    text += rng() % 5 == 0 ? ",}" : std::string(rng() % 2, '\n') + "}";
    for (std::size_t cut = round % 10 == 0 ? 1 : text.size(); cut <= text.size(); ++cut) {
      const std::string_view prefix = std::string_view(text).substr(0, cut);
      ASSERT_EQ(members_seen(prefix, true), members_seen(prefix, false)) << prefix;
    }
  }
  // The shapes it exists for are taken, and hold what the file says.
  EXPECT_EQ(members_seen(R"({"[UNK]": 0, "##s":17,"\u00e9":3})", true), "[[UNK]]@1=0;[##s]@13=17;[\xc3\xa9]@22=3;ok");
}

TEST(JsonFastPaths, ShortKeysHashApart) {
  // Every string of up to 8 bytes over a few letters, NUL included: a tail
  // load that skipped or doubled a byte would make two of them collide.
  std::unordered_set<std::uint64_t> seen;
  std::size_t count = 0;
  std::string key;
  const std::string_view alphabet("ab\0\xff", 4);
  const auto visit = [&](auto& self, std::size_t length) -> void {
    ++count;
    EXPECT_TRUE(seen.insert(vocab_ir::hash_bytes(key, 12345)).second) << key.size();
    if (length == 8) return;
    for (char c : alphabet) {
      key.push_back(c);
      self(self, length + 1);
      key.pop_back();
    }
  };
  visit(visit, 0);
  EXPECT_EQ(seen.size(), count);
}

// The number grammar one byte at a time: the length of the number at the
// start of `text`, or the offset where it breaks off (as a negative count).
std::ptrdiff_t literal_number_scan(std::string_view text) {
  std::size_t i = 0;
  const auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  const auto digits = [&] {
    const std::size_t start = i;
    while (digit()) ++i;
    return i != start;
  };
  const auto broken = [&] { return -static_cast<std::ptrdiff_t>(i) - 1; };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
    if (digit()) return broken();
  } else if (!digits()) {
    return broken();
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return broken();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return broken();
  }
  return static_cast<std::ptrdiff_t>(i);
}

// read_number scans digits eight at a time. Runs of every length up to a
// few words, in each part of a number, stopped by every byte value, must
// give the lexeme or the fault position of the byte-wise scan.
TEST(JsonFastPaths, NumberScanAgreesWithByteWiseScan) {
  for (std::size_t length = 0; length <= 26; ++length) {
    const std::string run(length, '7');
    const std::string shapes[] = {"1" + run, "-" + run, "0." + run, "-3." + run + "e" + run.substr(0, length % 3),
                                  "2e-" + run, "00" + run};
    for (const std::string& number : shapes) {
      for (unsigned stop = 0; stop <= 0xFF; ++stop) {
        const std::string text = number + static_cast<char>(stop);
        vocab_ir::JsonReader reader(text);
        vocab_ir::JsonNumber parsed;
        static_cast<void>(reader.peek());
        const std::ptrdiff_t expected = literal_number_scan(text);
        if (reader.read_number(parsed)) {
          EXPECT_EQ(static_cast<std::ptrdiff_t>(parsed.lexeme.size()), expected) << text;
          EXPECT_EQ(reader.offset(), parsed.lexeme.size()) << text;
          EXPECT_EQ(parsed.integral, parsed.lexeme.find_first_of(".eE") == std::string_view::npos) << text;
        } else {
          ASSERT_LT(expected, 0) << text;
          const std::string where = "at line 1 column " + std::to_string(-expected);
          const runeforge::ErrorChain error = reader.error();
          const std::string& description = error.lower()->description;
          EXPECT_EQ(description.substr(description.size() - std::min(description.size(), where.size())), where)
              << text;
        }
      }
    }
  }
}

}  // namespace
