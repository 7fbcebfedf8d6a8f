/*
 * Turns a decoder definition held as a JSON tree into a flat list of steps, then runs that list
 * over tokens to produce text. append_steps walks the tree, descending into each Sequence and
 * handing any other kind to decode_step, which reads the required options through Options and
 * builds the matching Step. The first failure ends the build, and its error names the place in the
 * document where the value stands. Decoding then applies the steps in list order, each rewriting
 * the token list the one before it left, and joins what remains.
 */
#include "pipeline/decoders/decoder.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "pipeline/decoders/steps.h"
#include "walker/code_point.h"

namespace decoders {
namespace {

using definition::find_member;
using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using definition::value_error;
using runeforge::Result;
using runeforge::Status;

// The options a decoder kind requires: absent and null alike are refused.
struct Options {
  // Both references and the view borrow from the parsed tree, so the document must outlive this
  // object. They must refer to the tree's own nodes, because value_error finds a path by comparing
  // addresses and would report a copy as the root.
  const JsonDocument& document;
  const JsonValue& object;
  std::string_view kind;

  const JsonValue* get(std::string_view key) const {
    const JsonValue* value = find_member(object, key);
    return value == nullptr || value->type == JsonType::Null ? nullptr : value;
  }

  // A value of the wrong type is reported at its own position. An absent or null one is reported
  // at the enclosing decoder object, since get gives nullptr for both.
  runeforge::ErrorChain missing(std::string_view key, std::string_view expected) const {
    const JsonValue* value = get(key);
    std::string message = "the " + std::string(kind) + " decoder needs `" + std::string(key) + "`, ";
    message += expected;
    return value_error(document, value == nullptr ? object : *value, message);
  }

  Result<std::string> string(std::string_view key) const {
    const JsonValue* value = get(key);
    if (value == nullptr || value->type != JsonType::String) return missing(key, "a string");
    return value->text;
  }

  Result<bool> boolean(std::string_view key) const {
    const JsonValue* value = get(key);
    if (value == nullptr || value->type != JsonType::Boolean) return missing(key, "a boolean");
    return value->boolean;
  }

  // A whole number from 0 to 2^53, however it is written.
  Result<std::size_t> count(std::string_view key) const {
    const JsonValue* value = get(key);
    // -1 stands for "no usable number", so an absent value, a wrong type and a failed parse all
    // end in the one range check below.
    double number = -1;
    if (value != nullptr && value->type == JsonType::Number) {
      const char* last = value->text.data() + value->text.size();
      // An exponent too large for a double, as in 1e999, leaves `number` untouched at -1, so it is
      // refused as well.
      if (std::from_chars(value->text.data(), last, number).ptr != last) number = -1;
    }
    // Both 3.0 and 3e0 pass as 3, while 2.5 fails the floor test. Up to 2^53 a double holds every
    // whole number exactly, so the cast below loses nothing.
    if (!(number >= 0 && number <= 9007199254740992.0) || std::floor(number) != number) {
      return missing(key, "a whole number from 0 to 2^53");
    }
    return static_cast<std::size_t>(number);
  }

  // A string of exactly one character, as its UTF-8 form.
  Result<std::string> character(std::string_view key) const {
    RUNEFORGE_TRY(std::string text, string(key));
    // The first byte tells how long its character is, and that must be the whole string. "é" is
    // two bytes with a two-byte lead and passes; "ab" has a one-byte lead but size 2 and is
    // refused.
    if (text.empty() || walker::utf8_sequence_length(static_cast<unsigned char>(text[0])) != text.size()) {
      // Dereferencing get(key) is sound here because string(key) has already succeeded for the
      // same key.
      return value_error(document, *get(key), "expected exactly one character, found \"" + text + "\"");
    }
    return text;
  }
};

// The prepend scheme of a Metaspace decoder: "always" when absent; an
// explicit `add_prefix_space: false` must come with "never" (the older
// spelling's false meant no prefix, which only "never" states).
Result<bool> drops_in_first_token(const Options& options) {
  // A null scheme also keeps this default, because get hides nulls.
  std::string scheme = "always";
  if (const JsonValue* value = options.get("prepend_scheme")) {
    if (value->type != JsonType::String ||
        (value->text != "always" && value->text != "first" && value->text != "never")) {
      return value_error(options.document, *value, "expected a prepend scheme: \"always\", \"first\" or \"never\"");
    }
    scheme = value->text;
  }
  const JsonValue* prefix_space = options.get("add_prefix_space");
  // With no scheme given, `add_prefix_space: false` is refused too, since the default "always" is
  // already in place. A value of true changes nothing.
  if (prefix_space != nullptr && prefix_space->type == JsonType::Boolean && !prefix_space->boolean &&
      scheme != "never") {
    return value_error(options.document, *prefix_space,
                       "`add_prefix_space: false` contradicts the prepend scheme \"" + scheme + "\"");
  }
  // "always" and "first" give the same result: both drop the replacement character in the first
  // token.
  return scheme != "never";
}

// Whether `document` has the older layout, whose patterns are bare strings.
bool older_layout(const JsonDocument& document) {
  // Looked up with find_member rather than Options::get, so a null version is a present value of
  // another type and does not count as the older layout.
  const JsonValue* version = find_member(document.root, "version");
  return version == nullptr || (version->type == JsonType::String && version->text == "1.0");
}

// A `Regex` pattern: a bare string in a file of the older layout (Oniguruma's
// dialect), else {"pattern": ..., "syntax": "fancy_regex" or "oniguruma"}.
Result<regex::Pattern> read_regex(const JsonDocument& document, const JsonValue& value) {
  // In a newer layout a bare string falls through to the object check below and is refused there.
  if (value.type == JsonType::String && older_layout(document)) {
    return regex::compile_pattern(value.text, regex::Syntax::Oniguruma);
  }
  // These lookups come before the type check on `value`, which works because find_member gives
  // nullptr for anything that is not an object.
  const JsonValue* pattern = find_member(value, "pattern");
  const JsonValue* syntax = find_member(value, "syntax");
  const bool known_syntax = syntax != nullptr && syntax->type == JsonType::String &&
                            (syntax->text == "fancy_regex" || syntax->text == "oniguruma");
  if (value.type != JsonType::Object || pattern == nullptr || pattern->type != JsonType::String || !known_syntax) {
    return value_error(document, value,
                       "expected a `Regex` object with a `pattern` string and a `syntax`, \"fancy_regex\" or "
                       "\"oniguruma\"");
  }
  return regex::compile_pattern(pattern->text,
                                syntax->text == "oniguruma" ? regex::Syntax::Oniguruma : regex::Syntax::FancyRegex);
}

Result<Step> decode_replace(const Options& options) {
  const JsonValue* pattern = options.get("pattern");
  if (pattern == nullptr) return options.missing("pattern", "an object with `String` or `Regex`");
  RUNEFORGE_TRY(std::string content, options.string("content"));
  const JsonValue* literal = find_member(*pattern, "String");
  // A `String` entry wins when both are present. One that is not a string is passed over, and
  // `Regex` is tried instead.
  if (literal != nullptr && literal->type == JsonType::String) {
    return Step(ReplaceStep{literal->text, std::nullopt, std::move(content)});
  }
  const JsonValue* regex = find_member(*pattern, "Regex");
  if (regex == nullptr || regex->type == JsonType::Null) {
    return value_error(options.document, *pattern, "expected `String` or `Regex` in the Replace pattern");
  }
  RUNEFORGE_TRY(regex::Pattern compiled, read_regex(options.document, *regex));
  // The literal stays empty here; apply tells the two forms apart by whether the regex is set.
  return Step(ReplaceStep{{}, std::move(compiled), std::move(content)});
}

Status append_steps(const JsonDocument& document, const JsonValue& value, std::vector<Step>& steps);

// Options are read one after another, so when several are missing the error names the first in the
// order written here. An empty string is accepted by options.string, but not by options.character.
Result<Step> decode_step(const Options& options) {
  const std::string_view kind = options.kind;
  if (kind == "ByteLevel") return Step(ByteLevelStep{});
  if (kind == "ByteFallback") return Step(ByteFallbackStep{});
  if (kind == "Fuse") return Step(FuseStep{});
  if (kind == "Replace") return decode_replace(options);
  if (kind == "WordPiece") {
    RUNEFORGE_TRY(std::string prefix, options.string("prefix"));
    RUNEFORGE_TRY(bool cleanup, options.boolean("cleanup"));
    return Step(WordPieceStep{std::move(prefix), cleanup});
  }
  if (kind == "Metaspace") {
    RUNEFORGE_TRY(bool drop_in_first, drops_in_first_token(options));
    RUNEFORGE_TRY(std::string replacement, options.character("replacement"));
    return Step(MetaspaceStep{std::move(replacement), drop_in_first});
  }
  if (kind == "Strip") {
    RUNEFORGE_TRY(std::string content, options.character("content"));
    RUNEFORGE_TRY(std::size_t start, options.count("start"));
    RUNEFORGE_TRY(std::size_t stop, options.count("stop"));
    // options.character has already ensured one whole character, so decoding from the start of
    // `content` covers all of it.
    return Step(StripStep{walker::decode_code_point(content.data()).value, start, stop});
  }
  if (kind == "BPEDecoder") {
    RUNEFORGE_TRY(std::string suffix, options.string("suffix"));
    return Step(BpeSuffixStep{std::move(suffix)});
  }
  if (kind == "CTC") {
    RUNEFORGE_TRY(std::string pad_token, options.string("pad_token"));
    RUNEFORGE_TRY(std::string word_delimiter_token, options.string("word_delimiter_token"));
    RUNEFORGE_TRY(bool cleanup, options.boolean("cleanup"));
    return Step(CtcStep{std::move(pad_token), std::move(word_delimiter_token), cleanup});
  }
  // The lookup cannot give nullptr, because append_steps checks that `type` is a string before it
  // builds the Options.
  return value_error(options.document, *find_member(options.object, "type"),
                     "unknown decoder type \"" + std::string(kind) + "\"");
}

// A Sequence adds its members' steps in order (members absent or not an
// array: none); any other kind adds one step.
Status append_steps(const JsonDocument& document, const JsonValue& value, std::vector<Step>& steps) {
  const JsonValue* type = find_member(value, "type");
  if (value.type != JsonType::Object || type == nullptr || type->type != JsonType::String) {
    return value_error(document, value, "expected a decoder object with a `type`");
  }
  if (type->text == "Sequence") {
    const JsonValue* members = find_member(value, "decoders");
    if (members == nullptr || members->type != JsonType::Array) return Status::success();
    // Recursion flattens nested sequences: [A, Sequence[B, C], D] yields A, B, C, D. A failing
    // member leaves the earlier steps in `steps`, so the caller must discard the list on error.
    for (const JsonValue& member : members->items) RUNEFORGE_CHECK(append_steps(document, member, steps));
    return Status::success();
  }
  RUNEFORGE_TRY(Step step, decode_step(Options{document, value, type->text}));
  steps.push_back(std::move(step));
  return Status::success();
}

}  // namespace

Result<Decoder> decode_decoder(const JsonDocument& document, const JsonValue& value) {
  Decoder decoder;
  // On failure the partly filled decoder is dropped with this scope and only the error gets out.
  RUNEFORGE_CHECK(append_steps(document, value, decoder.steps));
  return decoder;
}

// `tokens` is taken by value because the steps rewrite the list in place, which leaves a caller's
// own copy unchanged.
Result<std::string> decode_tokens(const Decoder& decoder, std::vector<std::string> tokens) {
  for (const Step& step : decoder.steps) RUNEFORGE_CHECK(apply_step(step, tokens));
  std::string text;
  for (const std::string& token : tokens) text += token;
  return text;
}

}  // namespace decoders
