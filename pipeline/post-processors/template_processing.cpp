#include "pipeline/post-processors/template_processing.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace post_processors {
namespace {

using definition::find_member;
using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using definition::value_error;
using runeforge::Result;

// A member that is absent or null, which the file's readers treat alike.
const JsonValue* present_member(const JsonValue& object, std::string_view key) {
  const JsonValue* member = find_member(object, key);
  return member == nullptr || member->type == JsonType::Null ? nullptr : member;
}

// One piece in the direct spelling, whichever spelling the file used: each
// field points into the document, or is null when the piece lacks it.
struct Piece {
  const JsonValue* where = nullptr;    // the piece itself, for errors
  const JsonValue* seq = nullptr;      // "A" or "B" for a sequence
  const JsonValue* ids = nullptr;      // the special ids
  const JsonValue* type_id = nullptr;  // kept only to tell the default arrangement
};

// Rewrites a table-spelled piece into the direct spelling; a piece already
// direct (it has `seq` or `ids`) is taken as it is.
Result<Piece> direct_piece(const JsonDocument& document, const JsonValue& piece, const JsonValue* table) {
  Piece out{&piece, nullptr, nullptr, nullptr};
  const JsonValue* seq = find_member(piece, "seq");
  const JsonValue* ids = find_member(piece, "ids");
  if (table == nullptr || seq != nullptr || ids != nullptr) {
    out.seq = seq;
    out.ids = ids;
    out.type_id = find_member(piece, "type_id");
    return out;
  }
  if (const JsonValue* sequence = find_member(piece, "Sequence")) {
    out.seq = find_member(*sequence, "id");
    if (out.seq == nullptr) return value_error(document, *sequence, "a template sequence has no `id`");
    out.type_id = find_member(*sequence, "type_id");
    return out;
  }
  const JsonValue* special = find_member(piece, "SpecialToken");
  const JsonValue* name = special == nullptr ? nullptr : find_member(*special, "id");
  if (name == nullptr || name->type != JsonType::String) {
    return value_error(document, piece, "a template piece is neither a `Sequence` nor a `SpecialToken`");
  }
  const JsonValue* entry = table->type == JsonType::Object ? find_member(*table, name->text) : nullptr;
  out.ids = entry == nullptr ? nullptr : find_member(*entry, "ids");
  if (out.ids == nullptr) {
    return value_error(document, *name,
                       runeforge::format_message("the special token \"{}\" is not in `special_tokens`", name->text));
  }
  out.type_id = find_member(*special, "type_id");
  return out;
}

// Whether `piece` is the sequence `name` at `type_id`, as the default
// arrangement is recognised: an absent type id is 0, one that is no
// non-negative integer counts as 1.
bool is_default_sequence(const Piece& piece, std::string_view name, std::uint64_t type_id) {
  if (piece.seq == nullptr || piece.seq->type != JsonType::String || piece.seq->text != name) return false;
  std::uint64_t found = 0;
  if (piece.type_id != nullptr) {
    const JsonValue& id = *piece.type_id;
    const char* last = id.text.data() + id.text.size();
    const bool whole = id.type == JsonType::Number && id.integral && id.text.front() != '-' &&
                       std::from_chars(id.text.data(), last, found).ptr == last;
    if (!whole) found = 1;
  }
  return found == type_id;
}

bool is_arrangement(const std::vector<Piece>& pieces, std::initializer_list<std::pair<const char*, int>> expected) {
  if (pieces.size() != expected.size()) return false;
  std::size_t i = 0;
  for (const auto& [name, type_id] : expected) {
    if (!is_default_sequence(pieces[i++], name, static_cast<std::uint64_t>(type_id))) return false;
  }
  return true;
}

struct ReadTemplate {
  Template ids;
  bool has_a = false;
  bool has_b = false;
};

// Lays out the pieces of one template: special ids before A go to the
// prefix, between A and B (pair only) to the infix, the rest to the suffix.
Result<ReadTemplate> lay_out(const JsonDocument& document, const std::vector<Piece>& pieces, bool pair) {
  ReadTemplate out;
  for (const Piece& piece : pieces) {
    if (piece.seq != nullptr && piece.seq->type == JsonType::String) {
      const std::string& name = piece.seq->text;
      if (name == "A" && !out.has_a) {
        out.has_a = true;
      } else if (name == "B" && out.has_a && !out.has_b) {
        out.has_b = true;
      } else if (name == "A" || name == "B") {
        return value_error(document, *piece.seq,
                           "the template names sequence " + name + " out of order or more than once");
      } else {
        return value_error(document, *piece.seq, "unknown template sequence \"" + name + "\"");
      }
      continue;
    }
    if (piece.ids == nullptr || piece.ids->type != JsonType::Array) {
      return value_error(document, *piece.where, "a template piece has neither `seq` nor `ids`");
    }
    std::vector<std::uint32_t>& run = !out.has_a ? out.ids.prefix : (pair && !out.has_b) ? out.ids.infix
                                                                                          : out.ids.suffix;
    for (const JsonValue& id : piece.ids->items) {
      const std::optional<std::uint32_t> value = read_id(id);
      if (!value) return value_error(document, id, "expected a token id from 0 to 2^32 - 1");
      run.push_back(*value);
    }
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> read_id(const JsonValue& value) {
  if (value.type != JsonType::Number) return std::nullopt;
  double number = 0;
  const char* last = value.text.data() + value.text.size();
  if (std::from_chars(value.text.data(), last, number).ptr != last) return std::nullopt;
  if (!(number >= 0 && number <= 4294967295.0) || std::floor(number) != number) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

Result<DecodedProcessor> decode_template_processing(const JsonDocument& document, const JsonValue& value) {
  const JsonValue* table = present_member(value, "special_tokens");
  DecodedProcessor out;
  bool default_arrangement = true;
  for (const bool pair : {false, true}) {
    const char* key = pair ? "pair" : "single";
    const JsonValue* list = present_member(value, key);
    if (list == nullptr || list->type != JsonType::Array) {
      return value_error(document, list == nullptr ? value : *list,
                         runeforge::format_message("TemplateProcessing needs `{}`, an array of pieces", key));
    }
    std::vector<Piece> pieces;
    for (const JsonValue& item : list->items) {
      RUNEFORGE_TRY(Piece piece, direct_piece(document, item, table));
      pieces.push_back(piece);
    }
    default_arrangement = default_arrangement && (pair ? is_arrangement(pieces, {{"A", 0}, {"B", 1}})
                                                       : is_arrangement(pieces, {{"A", 0}}));
    RUNEFORGE_TRY(ReadTemplate read, lay_out(document, pieces, pair));
    if (!read.has_a) return value_error(document, *list, "the template does not name sequence A");
    if (!pair && read.has_b) return value_error(document, *list, "the `single` template names sequence B");
    if (pair && !read.has_b) return value_error(document, *list, "the `pair` template does not name sequence B");
    (pair ? out.processor.pair : out.processor.single) = std::move(read.ids);
  }
  out.adds_ids = !default_arrangement;
  return out;
}

}  // namespace post_processors
