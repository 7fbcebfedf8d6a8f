/*
 * Checks the JSON tree that definitions are read from: member order, value types, source offsets,
 * and errors that name a path and a position. Most tests parse a short text, walk to a value with
 * find_member and compare its fields or the message rendered for it; the last feeds malformed text
 * and looks at the error's shape.
 */
#include "pipeline/definition/json_value.h"

#include <gtest/gtest.h>

namespace {

using definition::JsonType;

definition::JsonDocument parse(std::string text) {
  auto document = definition::parse_json_document(std::move(text));
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().render());
  return std::move(document).value();
}

TEST(JsonValue, TreeKeepsOrderTypesAndOffsets) {
  const auto document = parse(R"({"a": [true, false, null], "b": {"c": -1.5e3, "d": "x\u00e9"}, "a": 7})");
  const auto& root = document.root;
  ASSERT_EQ(root.type, JsonType::Object);
  ASSERT_EQ(root.members.size(), 3u);
  // Taken by index because find_member would give the second `a`; both stay in the tree, hence
  // three members.
  const auto& list = root.members[0].value;
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_TRUE(list.items[0].boolean);
  EXPECT_FALSE(list.items[1].boolean);
  EXPECT_EQ(list.items[1].type, JsonType::Boolean);
  EXPECT_EQ(list.items[2].type, JsonType::Null);
  const auto* b = definition::find_member(root, "b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(definition::find_member(*b, "c")->text, "-1.5e3");
  // Whether a number is integral goes by its spelling: -1.5e3 equals -1500 and still does not
  // count.
  EXPECT_FALSE(definition::find_member(*b, "c")->integral);
  EXPECT_EQ(definition::find_member(*b, "d")->text, "x\xc3\xa9");
  EXPECT_EQ(definition::find_member(root, "a")->text, "7");  // the last of repeated keys
  // Offsets count bytes from 0: `{"a": ` fills 0 to 5, so the bracket is at 6.
  EXPECT_EQ(list.offset, 6u);
}

TEST(JsonValue, ErrorsNameThePathAndPosition) {
  const auto document = parse("{\"n\": {\"list\": [1,\n  \"two\"]}}");
  const auto& two = definition::find_member(*definition::find_member(document.root, "n"), "list")->items[1];
  // Lines and columns count from 1, and the line break starts a new count: two spaces, then the
  // quote at column 3.
  EXPECT_EQ(definition::value_error(document, two, "bad").render(), "`n.list[1]`: bad (line 2, column 3)");
  EXPECT_EQ(definition::value_error(document, document.root, "bad").render(), "`(root)`: bad (line 1, column 1)");
  const auto flag = definition::read_bool(document, *definition::find_member(document.root, "n"), "list", false);
  ASSERT_FALSE(flag.ok());
  // The path runs from the document's root although the read began at the inner object.
  EXPECT_EQ(flag.error().render(), "`n.list`: expected a boolean, found an array (line 1, column 16)");
  // Only an absent member gives the fallback; one of the wrong type is an error, as above.
  const auto fallback = definition::read_uint(document, document.root, "missing", 9);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback.value(), 9u);
}

TEST(JsonValue, SyntaxFaultsAreJsonErrors) {
  // In order: no value, an unclosed object, a trailing comma, a missing colon, a cut literal, and
  // text after a complete value.
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "tru", "[1] 2"}) {
    const auto document = definition::parse_json_document(text);
    ASSERT_FALSE(document.ok()) << text;
    EXPECT_EQ(document.error().shape(), runeforge::ErrorShape::LowerLevel) << text;
  }
}

}  // namespace
