/*
 * Turns the normalizer section of a tokenizer's JSON into a flat list of steps, and runs that list
 * over text. Decoding goes through push_steps, which picks a decoder by the `type` string and
 * calls itself by way of push_sequence for nested lists; errors are reported against the JSON
 * value that caused them. At run time normalize feeds the output of one step to the next through
 * run_step, which also tells whether the text changed, so unchanged text is passed on without
 * copying. A stop flag can end the run early with a success status, so a caller that passes one
 * must check it before using the output.
 */
#include "pipeline/normalizers/normalizer.h"

#include <initializer_list>
#include <utility>

#include "pipeline/normalizers/base64.h"
#include "pipeline/normalizers/simple_steps.h"

namespace normalizers {
namespace {

using definition::find_member;
using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using definition::value_error;
using runeforge::Result;
using runeforge::Status;

// Refuses options the decoder would otherwise ignore, so that a misspelt or newer option fails the
// load instead of silently changing the results. `type` is accepted for every normalizer and need
// not be in `known`.
Status check_keys(const JsonDocument& document, const JsonValue& object, std::string_view type,
                  std::initializer_list<std::string_view> known) {
  for (const definition::JsonMember& member : object.members) {
    bool found = member.key == "type";
    for (const std::string_view key : known) found = found || member.key == key;
    if (!found) {
      return value_error(document, member.value,
                         "unknown option `" + member.key + "` of the `" + std::string(type) + "` normalizer");
    }
  }
  return Status::success();
}

// The member `key` of `object`, which must be there (not null) with `type`.
Result<const JsonValue*> required(const JsonDocument& document, const JsonValue& object, std::string_view owner,
                                  std::string_view key, JsonType type) {
  const JsonValue* value = find_member(object, key);
  if (value == nullptr || value->type == JsonType::Null) {
    // With no usable value to point at, the error is placed at the enclosing object; a value of
    // the wrong type is reported at its own place below.
    return value_error(document, object,
                       "the `" + std::string(owner) + "` normalizer has no `" + std::string(key) + "`");
  }
  if (value->type != type) {
    return value_error(document, *value,
                       "expected " + std::string(definition::type_name(type)) + ", found " +
                           std::string(definition::type_name(value->type)));
  }
  return value;
}

Result<BertOptions> decode_bert(const JsonDocument& document, const JsonValue& object) {
  RUNEFORGE_CHECK(check_keys(document, object, "BertNormalizer",
                             {"clean_text", "handle_chinese_chars", "strip_accents", "lowercase"}));
  BertOptions options;
  RUNEFORGE_TRY(const JsonValue* clean_text,
                required(document, object, "BertNormalizer", "clean_text", JsonType::Boolean));
  RUNEFORGE_TRY(const JsonValue* chinese,
                required(document, object, "BertNormalizer", "handle_chinese_chars", JsonType::Boolean));
  RUNEFORGE_TRY(const JsonValue* lowercase,
                required(document, object, "BertNormalizer", "lowercase", JsonType::Boolean));
  options.clean_text = clean_text->boolean;
  options.handle_chinese_chars = chinese->boolean;
  options.lowercase = lowercase->boolean;
  // Required, but null is a value: it follows `lowercase`.
  const JsonValue* strip_accents = find_member(object, "strip_accents");
  // find_member tells an absent key (a null pointer) from a key whose value is JSON null, and only
  // the first is an error. That is why `required`, which refuses both, is not used here.
  if (strip_accents == nullptr) {
    return value_error(document, object,
                       "the `BertNormalizer` normalizer has no `strip_accents` (null for the default)");
  }
  if (strip_accents->type == JsonType::Boolean) {
    options.strip_accents = strip_accents->boolean;
  } else if (strip_accents->type == JsonType::Null) {
    // Relies on `lowercase` having been stored above. With "lowercase": true and "strip_accents":
    // null, accents are stripped.
    options.strip_accents = options.lowercase;
  } else {
    return value_error(document, *strip_accents,
                       "expected a boolean or null, found " + std::string(definition::type_name(strip_accents->type)));
  }
  return options;
}

// A file without `version`, or of version "1.0", writes a regex as a bare
// string in Oniguruma's dialect; the newer layout as {pattern, syntax}.
Result<Replace> decode_replace(const JsonDocument& document, const JsonValue& object) {
  RUNEFORGE_CHECK(check_keys(document, object, "Replace", {"pattern", "content"}));
  RUNEFORGE_TRY(const JsonValue* pattern, required(document, object, "Replace", "pattern", JsonType::Object));
  RUNEFORGE_TRY(const JsonValue* content, required(document, object, "Replace", "content", JsonType::String));
  const JsonValue* literal = find_member(*pattern, "String");
  const JsonValue* regex = find_member(*pattern, "Regex");
  // The size test also refuses a pattern that holds both keys, or one of them with something
  // extra, so exactly one of the two pointers is set after this line.
  if (pattern->members.size() != 1 || (literal == nullptr && regex == nullptr)) {
    return value_error(document, *pattern, "a Replace pattern is one of {\"String\": ...} and {\"Regex\": ...}");
  }
  if (literal != nullptr) {
    if (literal->type != JsonType::String) return value_error(document, *literal, "expected a string");
    Replace replace;
    // An empty literal gets a kind of its own, so a Literal made here has at least one byte to
    // search for.
    replace.kind = literal->text.empty() ? ReplaceKind::Nothing : ReplaceKind::Literal;
    replace.literal = literal->text;
    replace.content = content->text;
    return replace;
  }
  const JsonValue* version = find_member(document.root, "version");
  // A `version` that is present but not the string "1.0", null included, counts as the newer
  // layout.
  const bool legacy = version == nullptr || (version->type == JsonType::String && version->text == "1.0");
  std::string source;
  // This default serves the bare string, which has no field to name its dialect, and an object
  // whose syntax is "oniguruma".
  regex::Syntax syntax = regex::Syntax::Oniguruma;
  // A bare string in the newer layout matches neither branch and ends in the error below. The
  // object form is accepted whatever the version.
  if (regex->type == JsonType::String && legacy) {
    source = regex->text;
  } else if (regex->type == JsonType::Object) {
    RUNEFORGE_TRY(const JsonValue* text, required(document, *regex, "Replace", "pattern", JsonType::String));
    RUNEFORGE_TRY(const JsonValue* dialect, required(document, *regex, "Replace", "syntax", JsonType::String));
    if (dialect->text == "fancy_regex") syntax = regex::Syntax::FancyRegex;
    else if (dialect->text != "oniguruma") {
      return value_error(document, *dialect, "unknown regex syntax `" + dialect->text + "`");
    }
    source = text->text;
  } else {
    return value_error(document, *regex, "a `Regex` pattern is an object with a `pattern` string and a `syntax`");
  }
  Result<Replace> replace = make_regex_replace(source, syntax, content->text);
  // The pattern is compiled while the file is decoded, so a bad regex fails the load, at its place
  // in the JSON, and not the first call that normalizes text.
  if (!replace.ok()) return value_error(document, *regex, replace.error().render());
  return replace;
}

// Two stages, text to bytes and bytes to map, each with its own failure; both are reported at the
// `precompiled_charsmap` value.
Result<PrecompiledStep> decode_precompiled(const JsonDocument& document, const JsonValue& object) {
  RUNEFORGE_CHECK(check_keys(document, object, "Precompiled", {"precompiled_charsmap"}));
  RUNEFORGE_TRY(const JsonValue* charsmap,
                required(document, object, "Precompiled", "precompiled_charsmap", JsonType::String));
  const std::optional<std::string> bytes = decode_base64(charsmap->text);
  if (!bytes) return value_error(document, *charsmap, "`precompiled_charsmap` is not valid base64");
  Result<CharsMap> map = decode_charsmap(*bytes);
  if (!map.ok()) return value_error(document, *charsmap, map.error().render());
  // The map is shared and const, so copying the step copies a pointer and the copies read the same
  // map.
  return PrecompiledStep{std::make_shared<const CharsMap>(std::move(map).value())};
}

// Declared ahead because push_sequence and push_steps call each other.
Status push_steps(const JsonDocument& document, const JsonValue& value, std::vector<Step>& steps);

// Nested sequences are flattened into the one `steps` list in document order: a Sequence of NFD
// and an inner Sequence of Lowercase and StripAccents gives three steps, NFD, Lowercase,
// StripAccents. An absent, null or empty `normalizers` adds no step and is not an error.
Status push_sequence(const JsonDocument& document, const JsonValue& object, std::vector<Step>& steps) {
  RUNEFORGE_CHECK(check_keys(document, object, "Sequence", {"normalizers"}));
  const JsonValue* members = find_member(object, "normalizers");
  if (members == nullptr || members->type == JsonType::Null) return Status::success();
  if (members->type != JsonType::Array) return value_error(document, *members, "expected an array of normalizers");
  // A failure in a later member leaves the steps of earlier ones in the vector; decode_normalizer
  // then returns the error and drops the whole list.
  for (const JsonValue& member : members->items) RUNEFORGE_CHECK(push_steps(document, member, steps));
  return Status::success();
}

// Appends the step of a type without options.
Status push_plain(const JsonDocument& document, const JsonValue& object, std::string_view type, Step step,
                  std::vector<Step>& steps) {
  // The empty list means that any key besides `type` is refused.
  RUNEFORGE_CHECK(check_keys(document, object, type, {}));
  steps.push_back(std::move(step));
  return Status::success();
}

// Appends what one normalizer object stands for: a single step for the simple types, and none, one
// or many for a Sequence. A new type needs a branch here, an alternative in Step and a case in
// run_step.
Status push_steps(const JsonDocument& document, const JsonValue& value, std::vector<Step>& steps) {
  if (value.type != JsonType::Object) {
    return value_error(document, value,
                       "expected a normalizer object, found " + std::string(definition::type_name(value.type)));
  }
  const JsonValue* type_value = find_member(value, "type");
  if (type_value == nullptr || type_value->type != JsonType::String) {
    return value_error(document, value, "a normalizer needs a `type` string");
  }
  const std::string& type = type_value->text;
  if (type == "Sequence") return push_sequence(document, value, steps);
  if (type == "Lowercase") return push_plain(document, value, type, LowercaseStep{}, steps);
  if (type == "StripAccents") return push_plain(document, value, type, StripAccentsStep{}, steps);
  if (type == "ByteLevel") return push_plain(document, value, type, ByteLevelStep{}, steps);
  if (type == "Nmt") return push_plain(document, value, type, NmtStep{}, steps);
  // The Unicode forms have no wrapper struct: the enum value itself is the step, and run_step
  // handles all four in one case.
  if (type == "NFC") return push_plain(document, value, type, UnicodeForm::Nfc, steps);
  if (type == "NFD") return push_plain(document, value, type, UnicodeForm::Nfd, steps);
  if (type == "NFKC") return push_plain(document, value, type, UnicodeForm::Nfkc, steps);
  if (type == "NFKD") return push_plain(document, value, type, UnicodeForm::Nfkd, steps);
  if (type == "BertNormalizer") {
    RUNEFORGE_TRY(BertOptions options, decode_bert(document, value));
    steps.emplace_back(options);
  } else if (type == "Strip") {
    RUNEFORGE_CHECK(check_keys(document, value, type, {"strip_left", "strip_right"}));
    RUNEFORGE_TRY(const JsonValue* left, required(document, value, type, "strip_left", JsonType::Boolean));
    RUNEFORGE_TRY(const JsonValue* right, required(document, value, type, "strip_right", JsonType::Boolean));
    steps.emplace_back(StripStep{left->boolean, right->boolean});
  } else if (type == "Prepend") {
    RUNEFORGE_CHECK(check_keys(document, value, type, {"prepend"}));
    RUNEFORGE_TRY(const JsonValue* prefix, required(document, value, type, "prepend", JsonType::String));
    steps.emplace_back(PrependStep{prefix->text});
  } else if (type == "Replace") {
    RUNEFORGE_TRY(Replace replace, decode_replace(document, value));
    steps.emplace_back(std::move(replace));
  } else if (type == "Precompiled") {
    RUNEFORGE_TRY(PrecompiledStep step, decode_precompiled(document, value));
    steps.emplace_back(std::move(step));
  } else {
    return value_error(document, *type_value, "unknown normalizer type `" + type + "`");
  }
  return Status::success();
}

// Joins several lambdas into one callable, so that std::visit picks the lambda by the type the
// step holds. The using declaration puts all their call operators into one overload set; without
// it the call would be ambiguous.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets the braces in run_step deduce the base types from the lambdas, whose types cannot be
// written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Runs one step on `text`: its result appended to `out` and `changed` set,
// or `changed` false and `out` untouched (or part of it, once `stop` is due).
Status run_step(const Step& step, std::string_view text, std::string& out, bool& changed,
                const std::atomic<bool>* stop) {
  // The lambdas must return the same type, Status, and cover each alternative of Step; std::visit
  // does not compile otherwise.
  return std::visit(
      Overloaded{
          [&](const BertOptions& options) {
            append_bert(options, text, out, stop);
            // append_bert does not report whether it altered anything, so its output counts as
            // changed even when it equals the input.
            changed = true;
            return Status::success();
          },
          [&](const LowercaseStep&) { changed = apply_lowercase(text, out, stop); return Status::success(); },
          [&](const StripAccentsStep&) {
            changed = apply_strip_accents(text, out, stop);
            return Status::success();
          },
          [&](const ByteLevelStep&) { changed = apply_byte_level(text, out); return Status::success(); },
          [&](const NmtStep&) { changed = apply_nmt(text, out, stop); return Status::success(); },
          [&](const StripStep& strip) {
            // Like the ByteLevel and Prepend steps, this one takes no stop flag and runs to its
            // end; normalize looks at the flag afterwards.
            changed = apply_strip(strip.left, strip.right, text, out);
            return Status::success();
          },
          [&](const PrependStep& prepend) {
            changed = apply_prepend(prepend.prefix, text, out);
            return Status::success();
          },
          [&](UnicodeForm form) {
            // Text that passes the quick check is already in the form, so nothing is written and
            // the caller goes on with its input.
            changed = !is_quick_normal(form, text);
            if (changed) append_normal_form(form, text, out, stop);
            return Status::success();
          },
          [&](const Replace& replace) { return apply_replace(replace, text, out, changed, stop); },
          [&](const PrecompiledStep& precompiled) -> Status {
            const std::size_t start = out.size();
            RUNEFORGE_CHECK(apply_charsmap(*precompiled.map, text, out, changed, stop));
            // Cuts off whatever was appended when the map changed nothing, to keep the rule that
            // unchanged means `out` untouched. It goes back to `start` and not to 0, because in
            // the last step `out` is the caller's string and may hold earlier text.
            if (!changed) out.resize(start);
            return Status::success();
          },
      },
      step);
}

}  // namespace

// A Sequence without members gives a Normalizer with no steps, which is valid: normalize then
// copies its input.
Result<Normalizer> decode_normalizer(const JsonDocument& document, const JsonValue& value) {
  Normalizer normalizer;
  RUNEFORGE_CHECK(push_steps(document, value, normalizer.steps));
  return normalizer;
}

// Two buffers take turns between the steps; the last step writes straight
// into `out`, and a step that changes nothing costs no copy.
Status normalize(const Normalizer& normalizer, std::string_view text, std::string& out,
                 const std::atomic<bool>* stop) {
  std::string buffers[2];
  // Views either the caller's text or the buffer of the last step that changed something, so that
  // buffer must not be written while it is viewed here.
  std::string_view current = text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < normalizer.steps.size(); ++i) {
    const bool last = i + 1 == normalizer.steps.size();
    // buffers[next] is not the one `current` views, because `next` flips whenever a buffer becomes
    // the input. `text` must not point into `out`: the last step may make `out` grow while it
    // still reads its input.
    std::string& target = last ? out : buffers[next];
    // Clears what an earlier step left in the buffer. `out` is not cleared, as the result is added
    // to what the caller already has there.
    if (!last) target.clear();
    bool changed = false;
    RUNEFORGE_CHECK(run_step(normalizer.steps[i], current, target, changed, stop));
    // Comes before `changed` is used, since a stopped step may have written only part of its
    // result. Returns success all the same, and `out` may then lack the text or hold part of it.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return Status::success();
    if (last) {
      // The last step wrote nothing, so the text it was given is the result and still has to reach
      // `out`.
      if (!changed) out.append(current);
      return Status::success();
    }
    if (changed) {
      // With four steps of which the second changes nothing: the first fills buffers[0] and `next`
      // becomes 1; the second leaves both as they are; the third clears and fills buffers[1]; the
      // fourth reads that and writes to `out`.
      current = target;
      next ^= 1;
    }
  }
  // Reached only when there are no steps, because the last step returns from inside the loop.
  out.append(current);
  return Status::success();
}

}  // namespace normalizers
