#include "vocab-ir/hf_json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "module/messages.h"
#include "vocab-ir/json_reader.h"

namespace vocab_ir {
namespace {

using runeforge::format_message;

// How a record may be written: an object of named fields, or an array
// holding every field by position. A record type is described by one table
// of its fields; their count and the messages about them follow from it.
template <class Record>
struct FieldDescriptor {
  std::string_view key;
  bool (*decode)(JsonReader&, Record&);  // reads the field's value at the cursor into the record
};

template <class Record>
struct RecordShape {
  std::span<const FieldDescriptor<Record>> fields;  // in array order, at most 32
  std::size_t required;                             // the first `required` fields must be present
  std::string_view expected;                        // what a value of another kind is refused for
  std::string_view array_name;                      // names the array form in its length fault
};

// The fault of an array form of another length than the field count.
template <class Record>
std::string wrong_length(const RecordShape<Record>& shape) {
  const std::size_t count = shape.fields.size();
  return "invalid length, expected a " + std::string(shape.array_name) + " array of " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

template <class Record>
std::size_t field_index(const RecordShape<Record>& shape, std::string_view key) {
  std::size_t i = 0;
  while (i < shape.fields.size() && shape.fields[i].key != key) ++i;
  return i;
}

// Object form: unknown keys are skipped, a field met twice is refused as
// soon as its key is read, and the required fields are checked in field
// order once the object has closed.
template <class Record>
bool decode_record_object(JsonReader& reader, const RecordShape<Record>& shape, Record& record) {
  std::uint32_t seen = 0;
  const bool read = reader.read_object([&](std::string_view key) {
    const std::size_t field = field_index(shape, key);
    if (field == shape.fields.size()) return reader.skip_value();
    if (seen & (1u << field)) {
      return reader.fail_at(reader.key_offset(), format_message("duplicate field `{}`", key));
    }
    seen |= 1u << field;
    return shape.fields[field].decode(reader, record);
  });
  if (!read) return false;
  for (std::size_t field = 0; field < shape.required; ++field) {
    if (!(seen & (1u << field))) return reader.fail(format_message("missing field `{}`", shape.fields[field].key));
  }
  return true;
}

template <class Record>
bool decode_record_array(JsonReader& reader, const RecordShape<Record>& shape, Record& record) {
  std::size_t count = 0;
  const bool read = reader.read_array([&](std::size_t index) {
    count = index + 1;
    return index < shape.fields.size() ? shape.fields[index].decode(reader, record) : reader.fail(wrong_length(shape));
  });
  return read && (count == shape.fields.size() || reader.fail(wrong_length(shape)));
}

template <class Record>
bool decode_record(JsonReader& reader, const RecordShape<Record>& shape, Record& record) {
  switch (reader.peek()) {
    case JsonKind::Object: return decode_record_object(reader, shape, record);
    case JsonKind::Array: return decode_record_array(reader, shape, record);
    default: return reader.fail_type(shape.expected);
  }
}

// null leaves the field absent; anything else is decoded into it.
template <class T, class Decode>
bool decode_nullable(JsonReader& reader, std::optional<T>& field, Decode decode) {
  if (reader.peek() == JsonKind::Null) return reader.read_null();
  return decode(reader, field.emplace());
}

// The view is valid only until the next string is read.
bool decode_string_view(JsonReader& reader, std::string_view& text) {
  if (reader.peek() != JsonKind::String) return reader.fail_type("a string");
  return reader.read_string(text);
}

bool decode_string(JsonReader& reader, std::string& out) {
  std::string_view text;
  if (!decode_string_view(reader, text)) return false;
  out.assign(text);
  return true;
}

bool decode_id(JsonReader& reader, std::uint32_t& id) {
  if (reader.peek() != JsonKind::Number) return reader.fail_type("a token id");
  if (reader.read_plain_uint32(id)) return true;
  const std::size_t start = reader.offset();
  JsonNumber number;
  if (!reader.read_number(number)) return false;
  const char* const first = number.lexeme.data();
  const char* const last = first + number.lexeme.size();
  // A fraction, an exponent or a sign (-0 included) is refused however small.
  if (number.integral && first[0] != '-' && std::from_chars(first, last, id).ec == std::errc()) return true;
  return reader.fail_at(
      start, format_message("invalid value: `{}`, expected a token id from 0 to 4294967295", number.lexeme));
}

bool decode_vocab(JsonReader& reader, StringMap<std::uint32_t>& vocab) {
  if (reader.peek() != JsonKind::Object) return reader.fail_type("an object of token ids");
  // No counting pass to size the map first: the entries are appended as
  // they are read and indexed once the object has closed, when their count
  // is known. The arrays keep the spare room of their last growth, which is
  // never written (address space, not memory in use); trimming it copied
  // every array once more into fresh pages.
  const bool read = reader.read_object([&](std::string_view token, std::uint32_t id) { vocab.append(token, id); },
                                       [&](std::string_view token) {
                                         std::uint32_t id = 0;
                                         if (!decode_id(reader, id)) return false;
                                         vocab.append(token, id);
                                         return true;
                                       });
  if (!read) return false;
  vocab.index_appended();
  return true;
}

constexpr std::string_view kBadMergeRule = "invalid merge rule: expected a string or an array of two strings";

// An array item is a Pair when it holds exactly two strings; its elements
// are all read first, so a fault inside one is reported as such. A string
// view lasts only until the next string is read, so the first is stored at
// once; should the item turn out not to be a pair, the decoding fails and the
// list is dropped with it.
bool decode_merge_array(JsonReader& reader, HfMerges& merges) {
  const std::size_t start = reader.offset();
  std::size_t strings = 0;
  std::size_t count = 0;
  const bool read = reader.read_array([&](std::size_t index) {
    count = index + 1;
    if (index >= 2 || reader.peek() != JsonKind::String) return reader.skip_decoded_value();
    std::string_view text;
    if (!reader.read_string(text)) return false;
    if (index == 0) {
      merges.begin_pair(text);
    } else if (strings == 1) {
      merges.end_pair(text);
    }
    ++strings;
    return true;
  });
  if (!read) return false;
  return (count == 2 && strings == 2) || reader.fail_at(start, std::string(kBadMergeRule));
}

// An item is read whole before it is classified, so a syntax fault or too
// deep a nesting anywhere inside it is reported as such: a string is Joined,
// an array of exactly two strings a Pair, anything else is refused.
bool decode_merge_item(JsonReader& reader, HfMerges& merges) {
  const JsonKind kind = reader.peek();
  if (kind == JsonKind::Array) return decode_merge_array(reader, merges);
  if (kind != JsonKind::String) {
    const std::size_t start = reader.offset();
    return reader.skip_decoded_value() && reader.fail_at(start, std::string(kBadMergeRule));
  }
  std::string_view text;
  if (!reader.read_string(text)) return false;
  merges.add_joined(text);
  return true;
}

bool decode_merges(JsonReader& reader, HfMerges& merges) {
  if (reader.peek() != JsonKind::Array) return reader.fail_type("an array of merge rules");
  return reader.read_array([&](std::size_t) { return decode_merge_item(reader, merges); });
}

bool decode_score(JsonReader& reader, float& score) {
  if (reader.peek() != JsonKind::Number) return reader.fail_type("a number");
  const std::size_t start = reader.offset();
  JsonNumber number;
  if (!reader.read_number(number)) return false;
  return json_number_to_float(number, score) || reader.fail_at(start, "number out of range");
}

// A string view lasts only until the next string is read, so the token goes
// into the list at once and its score completes the entry; should the pair
// turn out to be malformed, the decoding fails and the list is dropped with
// it.
bool decode_score_pair(JsonReader& reader, ScoreList& scores) {
  constexpr std::string_view kWrongLength = "invalid length, expected a [token, score] pair of two elements";
  if (reader.peek() != JsonKind::Array) return reader.fail_type("a [token, score] pair");
  std::size_t count = 0;
  const bool read = reader.read_array([&](std::size_t index) {
    count = index + 1;
    if (index == 0) {
      std::string_view token;
      if (!decode_string_view(reader, token)) return false;
      scores.begin_entry(token);
      return true;
    }
    if (index == 1) {
      float score = 0.0f;
      if (!decode_score(reader, score)) return false;
      scores.end_entry(score);
      return true;
    }
    return reader.fail(std::string(kWrongLength));
  });
  return read && (count == 2 || reader.fail(std::string(kWrongLength)));
}

// Unigram files give one score per token, so a `vocab` decoded before the
// scores tells how many entries and token bytes to expect: growing the list
// entry by entry instead copies it several times and touches twice the
// memory. A guess that was too high is given back.
bool decode_vocab_scores(JsonReader& reader, ScoreList& scores, const StringMap<std::uint32_t>& vocab) {
  if (reader.peek() != JsonKind::Array) return reader.fail_type("an array of [token, score] pairs");
  const std::size_t expected = vocab.size();
  scores.reserve(expected, vocab.key_bytes());
  const bool read = reader.read_array([&](std::size_t) { return decode_score_pair(reader, scores); });
  if (scores.size() < expected) scores.shrink_to_fit();
  return read;
}

// The decoded fields of `model`; the first two are required.
constexpr FieldDescriptor<HfModel> kModelFields[] = {
    {"type", [](JsonReader& r, HfModel& m) { return decode_string(r, m.type); }},
    {"vocab", [](JsonReader& r, HfModel& m) { return decode_vocab(r, m.vocab); }},
    {"merges", [](JsonReader& r, HfModel& m) { return decode_nullable(r, m.merges, decode_merges); }},
    {"vocab_scores",
     [](JsonReader& r, HfModel& m) {
       return decode_nullable(r, m.vocab_scores,
                              [&m](JsonReader& rr, ScoreList& scores) { return decode_vocab_scores(rr, scores, m.vocab); });
     }},
    {"continuing_subword_prefix",
     [](JsonReader& r, HfModel& m) { return decode_nullable(r, m.continuing_subword_prefix, decode_string); }},
};
constexpr RecordShape<HfModel> kModelShape = {kModelFields, 2, "a model (an object or an array)", "model"};

constexpr FieldDescriptor<HfJson> kJsonFields[] = {
    {"model", [](JsonReader& r, HfJson& json) { return decode_record(r, kModelShape, json.model); }},
};
constexpr RecordShape<HfJson> kJsonShape = {kJsonFields, 1, "a tokenizer definition (an object or an array)",
                                            "definition"};
static_assert(std::size(kModelFields) <= 32 && std::size(kJsonFields) <= 32, "fields seen are kept as bits");

}  // namespace

runeforge::Result<HfJson> parse_tokenizer_json(std::string_view text) {
  JsonReader reader(text);
  HfJson json;
  if (decode_record(reader, kJsonShape, json) && reader.expect_end()) return json;
  return reader.error().with_context(std::string(runeforge::messages::kBadJson));
}

}  // namespace vocab_ir
