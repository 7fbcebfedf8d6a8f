// Malformed models: small definitions of every kind with one to three of
// their values replaced at random (by null, numbers of every shape, strings,
// empty containers) or their members dropped, decoded, and, when decoding
// succeeds, run on random pieces. Nothing here checks ids: the test holds the
// decoders and encoders to failing cleanly (meant for the sanitizer build).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pipeline/definition/json_value.h"
#include "pipeline/models/model.h"

namespace {

using definition::JsonType;
using definition::JsonValue;

const char* const kDefinitions[] = {
    R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2, "<unk>": 3, "<0x61>": 4}, "merges": ["a b"],
        "unk_token": "<unk>", "fuse_unk": true, "byte_fallback": false, "dropout": null}})",
    R"({"model": {"vocab": {"a": 0, "##b": 1, "a##b": 2, "b": 3}, "merges": [["a", "##b"]],
        "continuing_subword_prefix": "##", "end_of_word_suffix": "</w>", "ignore_merges": false}})",
    R"({"model": {"vocab": {"Ġ": 0, "a": 1, "Ġa": 2}, "merges": ["Ġ a"]}, "pre_tokenizer": {"type": "ByteLevel"}})",
    R"({"model": {"vocab": {"[UNK]": 0, "a": 1, "##a": 2}, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
        "max_input_chars_per_word": 4}})",
    R"({"model": {"vocab": [["<unk>", 0.0], ["a", -1.5], ["ab", -2.0], ["<0x62>", -3.0]], "unk_id": 0,
        "byte_fallback": true}})",
    R"({"model": {"type": "WordLevel", "vocab": {"a": 0, "<unk>": 1}, "unk_token": "<unk>"}})",
};

void collect(JsonValue& value, std::vector<JsonValue*>& nodes) {
  nodes.push_back(&value);
  for (JsonValue& item : value.items) collect(item, nodes);
  for (definition::JsonMember& member : value.members) collect(member.value, nodes);
}

// Replaces `value` (keeping where it stands, for the error messages) by
// another value, or, for an object or array, drops one of its parts.
void mutate(JsonValue& value, std::mt19937& rng) {
  const std::size_t offset = value.offset;
  const auto number = [](const char* text, bool integral) {
    JsonValue v;
    v.type = JsonType::Number;
    v.text = text;
    v.integral = integral;
    return v;
  };
  const auto string = [](const char* text) {
    JsonValue v;
    v.type = JsonType::String;
    v.text = text;
    return v;
  };
  switch (rng() % 12) {
    case 0: value = JsonValue{}; break;
    case 1: value = number("0", true); break;
    case 2: value = number("4294967295", true); break;
    case 3: value = number("-1", true); break;
    case 4: value = number("1.5", false); break;
    case 5: value = number("1e400", false); break;
    case 6: value = string(""); break;
    case 7: value = string("a"); break;
    case 8: {
      JsonValue v;
      v.type = rng() % 2 ? JsonType::Array : JsonType::Object;
      value = v;
      break;
    }
    case 9: {
      JsonValue v;
      v.type = JsonType::Boolean;
      v.boolean = rng() % 2;
      value = v;
      break;
    }
    default:
      if (!value.members.empty()) {
        value.members.erase(value.members.begin() + static_cast<std::ptrdiff_t>(rng() % value.members.size()));
      } else if (!value.items.empty()) {
        value.items.erase(value.items.begin() + static_cast<std::ptrdiff_t>(rng() % value.items.size()));
      }
  }
  value.offset = offset;
}

TEST(ModelMutation, MalformedModelsFailCleanly) {
  std::mt19937 rng(7);
  std::size_t decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    auto document = definition::parse_json_document(kDefinitions[round % std::size(kDefinitions)]);
    ASSERT_TRUE(document.ok());
    JsonValue& model_value = document.value().root.members[0].value;
    for (int k = 0; k < 1 + round % 3; ++k) {
      std::vector<JsonValue*> nodes;
      collect(model_value, nodes);
      mutate(*nodes[rng() % nodes.size()], rng);
    }
    auto model = models::decode_model(document.value(), model_value);
    if (!model.ok()) {
      EXPECT_FALSE(model.error().render().empty());
      continue;
    }
    ++decoded;
    models::Scratch scratch;
    for (int p = 0; p < 20; ++p) {
      std::string piece;
      for (std::size_t n = rng() % 12; n > 0; --n) piece += std::vector<std::string>{"a", "b", "?", "\u00e9", "##"}[rng() % 5];
      std::vector<std::uint32_t> ids;
      static_cast<void>(models::encode_piece(model.value(), piece, scratch, ids));
      models::token_to_id(model.value(), piece);
      for (std::uint32_t id = 0; id < 8; ++id) models::id_to_token(model.value(), id);
    }
  }
  EXPECT_GT(decoded, 100u);  // the mutations leave many models decodable, which the encoders then run
}

}  // namespace
