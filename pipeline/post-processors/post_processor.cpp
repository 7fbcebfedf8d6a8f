/*
 * Turns a definition file's post-processor into two templates of fixed ids, then wraps those ids
 * around token ids. Decoding dispatches on the `type` string; a Sequence recurses into the same
 * dispatch for its members, and the adds_ids flag each result carries decides which member
 * survives. The flag is dropped at the end, so applying the templates needs no knowledge of the
 * kind they came from.
 */
#include "pipeline/post-processors/post_processor.h"

#include <string>
#include <utility>

#include "pipeline/post-processors/template_processing.h"

namespace post_processors {
namespace {

using definition::find_member;
using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using definition::value_error;
using runeforge::Result;

// BERT's and RoBERTa's fixed templates, from their `cls` and `sep` pairs
// (["[CLS]", 101]: the token is in the vocabulary, only the id counts).
Result<DecodedProcessor> decode_bert_like(const JsonDocument& document, const JsonValue& value, bool roberta) {
  std::uint32_t ids[2] = {0, 0};
  const char* keys[2] = {"cls", "sep"};
  for (int i = 0; i < 2; ++i) {
    const JsonValue* pair = find_member(value, keys[i]);
    const JsonValue* id = pair != nullptr && pair->type == JsonType::Array && pair->items.size() == 2
                              ? &pair->items[1]
                              : nullptr;
    // The integral flag is required on top of read_id, which by itself accepts any whole value,
    // however it is written.
    const std::optional<std::uint32_t> read = id != nullptr && id->integral ? read_id(*id) : std::nullopt;
    if (!read) {
      // A missing key has no value of its own to point at, so the error then names the enclosing
      // object.
      return value_error(document, pair == nullptr ? value : *pair,
                         runeforge::format_message("expected `{}` as [token, id] with an id from 0 to 2^32 - 1",
                                                   keys[i]));
    }
    ids[i] = *read;
  }
  const std::uint32_t cls = ids[0];
  const std::uint32_t sep = ids[1];
  DecodedProcessor out;
  out.adds_ids = true;
  out.processor.single = Template{{cls}, {}, {sep}};
  // With cls 0 and sep 2, the pair [7] and [8] becomes 0 7 2 2 8 2 for RoBERTa and 0 7 2 8 2 for
  // BERT.
  out.processor.pair = roberta ? Template{{cls}, {sep, sep}, {sep}} : Template{{cls}, {sep}, {sep}};
  return out;
}

// Declared ahead because decode_sequence and decode_member call each other, which lets Sequences
// nest.
Result<DecodedProcessor> decode_member(const JsonDocument& document, const JsonValue& value);

// A Sequence stands for its one member that adds ids (the others only move
// offsets, or add nothing); with none, for its first member.
Result<DecodedProcessor> decode_sequence(const JsonDocument& document, const JsonValue& value) {
  const JsonValue* members = find_member(value, "processors");
  if (members == nullptr) return value_error(document, value, "a Sequence post-processor needs `processors`");
  if (members->type != JsonType::Array || members->items.empty()) {
    return value_error(document, *members, "expected a non-empty array of post-processors");
  }
  std::optional<DecodedProcessor> first;
  std::optional<DecodedProcessor> adding;
  for (const JsonValue& member : members->items) {
    // Members are decoded even when their result is dropped, so an error in any one reached fails
    // the whole Sequence.
    RUNEFORGE_TRY(DecodedProcessor decoded, decode_member(document, member));
    if (decoded.adds_ids) {
      if (adding) return value_error(document, member, "a second member of the Sequence that adds ids");
      adding = std::move(decoded);
    } else if (!first) {
      first = std::move(decoded);
    }
  }
  // One of the two is set here: the array is not empty, and its first member fills either `adding`
  // or `first`.
  return adding ? std::move(*adding) : std::move(*first);
}

Result<DecodedProcessor> decode_member(const JsonDocument& document, const JsonValue& value) {
  // Null decodes to empty templates with adds_ids false, so inside a Sequence it counts as a
  // member that adds nothing.
  if (value.type == JsonType::Null) return DecodedProcessor{};
  const JsonValue* type = find_member(value, "type");
  if (value.type != JsonType::Object || type == nullptr || type->type != JsonType::String) {
    return value_error(document, value, "expected a post-processor object with a `type`");
  }
  const std::string& kind = type->text;
  if (kind == "TemplateProcessing") return decode_template_processing(document, value);
  if (kind == "BertProcessing" || kind == "RobertaProcessing") {
    return decode_bert_like(document, value, kind == "RobertaProcessing");
  }
  if (kind == "ByteLevel") return DecodedProcessor{};
  if (kind == "Sequence") return decode_sequence(document, value);
  return value_error(document, *type, runeforge::format_message("unknown post-processor type \"{}\"", kind));
}

void append(const std::vector<std::uint32_t>& ids, std::vector<std::uint32_t>& out) {
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

Result<PostProcessor> decode_post_processor(const JsonDocument& document, const JsonValue& value) {
  RUNEFORGE_TRY(DecodedProcessor decoded, decode_member(document, value));
  return std::move(decoded.processor);
}

void post_process(const PostProcessor& processor, const std::vector<std::uint32_t>& first,
                  const std::vector<std::uint32_t>* second, bool add_special_tokens,
                  std::vector<std::uint32_t>& out) {
  // The pointer, not the length, picks the layout: an empty `second` still gets the pair
  // template's ids.
  const Template& layout = second != nullptr ? processor.pair : processor.single;
  if (add_special_tokens) append(layout.prefix, out);
  append(first, out);
  // Needs no test for `second`, since the decoders here leave a single template's infix empty.
  if (add_special_tokens) append(layout.infix, out);
  if (second != nullptr) append(*second, out);
  if (add_special_tokens) append(layout.suffix, out);
}

}  // namespace post_processors
