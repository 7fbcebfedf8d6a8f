/*
 * Turns the pre-tokenizer part of a JSON document into a piece normalizer and an ordered list of
 * steps. read_layout flattens the value into Member entries, lets two lowering passes rewrite that
 * list, and then makes a step of each entry that a pass has not already given one. A last pass may
 * fuse the first three steps into one. Reader carries the document and the layout version that the
 * reading methods share. The first error ends the reading and is returned with the JSON value it
 * concerns.
 */
#include "pipeline/pre-tokenizers/read_layout.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pre-tokenizers/pre_tokenizer.h"
#include "walker/code_point.h"

// The oracle reads a file of the older layout ("1.0") by converting it
// first: every `{"Regex": "..."}` becomes an Oniguruma-syntax pattern; a
// leading Metaspace (or WhitespaceSplit + Metaspace) becomes a piece
// normalizer plus a Split on its marker; a ByteLevel becomes the GPT-2
// pattern Split (Rust syntax) and, with add_prefix_space, a prefix-space
// piece normalizer, while its byte spelling becomes the model's (which
// reads the ByteLevel member itself). The reading below follows that conversion
// step by step on the original tree, so errors point into the file as
// written.

namespace pre_tokenizers {
namespace {

using definition::find_member;
using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using definition::value_error;
using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

constexpr std::string_view kGpt2Pattern =
    "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

// A member of the pre-tokenizer sequence: one in the file, or one the
// conversion puts in place of Metaspace or ByteLevel.
struct Member {
  // Set for made members too: the lowering passes dereference it to read a type or to place an
  // error.
  const JsonValue* value = nullptr;  // the file's member, or the one it replaces
  // When set, this is the step that is used and `value` only says where it came from. Code that
  // acts on the type in the file has to look here first.
  std::optional<Step> made;          // set for a member the conversion made
};

// A missing `type` and one that is not a string both give an empty view, which matches no known
// type and which read_step reports as having no type.
std::string_view type_of(const JsonValue& value) {
  const JsonValue* type = find_member(value, "type");
  return type && type->type == JsonType::String ? std::string_view(type->text) : std::string_view();
}

// An optional member; a null reads as absent, as the oracle reads it.
const JsonValue* field(const JsonValue& object, std::string_view key) {
  const JsonValue* value = find_member(object, key);
  return value && value->type != JsonType::Null ? value : nullptr;
}

// `fallback` stands in for an absent or null member only. A number or a string such as "true" is
// an error, not converted.
Result<bool> read_flag(const JsonDocument& document, const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue* value = field(object, key);
  if (!value) return fallback;
  if (value->type != JsonType::Boolean) return value_error(document, *value, "expected a boolean");
  return value->boolean;
}

Result<const JsonValue*> read_text(const JsonDocument& document, const JsonValue& object, std::string_view key,
                                   bool required) {
  const JsonValue* value = field(object, key);
  if (!value) {
    if (required) return value_error(document, object, "has no `" + std::string(key) + "`");
    // An optional text that is absent is a success holding a null pointer, so callers passing
    // `required` as false must test the pointer. With `required` true, a success is never null.
    return static_cast<const JsonValue*>(nullptr);
  }
  if (value->type != JsonType::String) return value_error(document, *value, "expected a string");
  return value;
}

bool is_one_character(std::string_view text) {
  // Compares the length that the first byte announces with the size of the whole string. "▁"
  // announces 3 bytes and has 3, so it passes; "ab" announces 1 and has 2, so it fails. The empty
  // test comes first because text[0] is read next.
  return !text.empty() && walker::utf8_sequence_length(static_cast<unsigned char>(text[0])) == text.size();
}

Result<Behavior> read_behavior(const JsonDocument& document, const JsonValue& object) {
  const JsonValue* value = field(object, "behavior");
  // An absent or null behavior means Isolated, for Split and Punctuation alike, since both read it
  // here.
  if (!value) return Behavior::Isolated;
  if (value->type == JsonType::String) {
    constexpr std::pair<std::string_view, Behavior> kNames[] = {
        {"Removed", Behavior::Removed},
        {"Isolated", Behavior::Isolated},
        {"MergedWithPrevious", Behavior::MergedWithPrevious},
        {"MergedWithNext", Behavior::MergedWithNext},
        {"Contiguous", Behavior::Contiguous},
    };
    for (const auto& [name, behavior] : kNames) {
      if (value->text == name) return behavior;
    }
  }
  // A value that is not a string has no name to quote, so the message then leaves the name out.
  const std::string named = value->type == JsonType::String ? " `" + std::string(value->text) + "`" : "";
  return value_error(document, *value,
                     "unknown split behavior" + named +
                         " (Removed, Isolated, MergedWithPrevious, MergedWithNext or Contiguous)");
}

// `where` is the value an error points to. For a pattern built into this code it is the member
// that called for it, since the pattern itself has no place in the file.
Result<regex::Pattern> compile(const JsonDocument& document, const JsonValue& where, std::string_view pattern,
                               regex::Syntax syntax) {
  auto compiled = regex::compile_pattern(pattern, syntax);
  if (!compiled.ok()) return value_error(document, where, compiled.error().render());
  return std::move(compiled).value();
}

// Patterns that the oracle's conversion of an older file swaps for an
// equivalent without look-behind.
std::string_view converted_pattern(std::string_view pattern) {
  constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"(?<!\\n)^", "\\A"},
      {"(?<!\\n)^ ", "\\A "},
      {"(?<!\\n)^ +", "\\A +"},
      {"(?:\\r?\\n)+(?!\\r?\\n)", "(?:\\r?\\n)+"},
  };
  // Only a pattern equal to an entry as a whole is swapped; one that merely contains such text is
  // compiled as written. The entries spell `\n` as a backslash and a letter, so a pattern holding
  // a real line break does not match them.
  for (const auto& [original, replacement] : kReplacements) {
    if (pattern == original) return replacement;
  }
  return pattern;
}

// Borrows the document, which has to outlive it. Its methods are const and keep nothing between
// calls; the two lowering passes change only the member list and the record they are given.
struct Reader {
  const JsonDocument& document;
  // Decides whether a bare `Regex` string and a ByteLevel member are accepted. The spelling of
  // Metaspace's fields does not depend on it: that is chosen by the caller of
  // read_metaspace_fields.
  bool older_layout;  // version "1.0" (or none)

  ErrorChain error(const JsonValue& value, std::string_view message) const {
    return value_error(document, value, message);
  }

  Result<Split> read_split(const JsonValue& object) const {
    // On success the Split has either a literal or a compiled pattern, and later code tells the
    // two apart by whether `pattern` is set.
    Split split;
    const JsonValue* pattern = find_member(object, "pattern");
    if (!pattern) return error(object, "Split has no `pattern`");
    RUNEFORGE_TRY(split.behavior, read_behavior(document, object));
    RUNEFORGE_TRY(split.invert, read_flag(document, object, "invert", false));
    // `String` is looked at first, so it wins if both keys are present. One that is not a string
    // is passed over, and the pattern then needs a `Regex`.
    if (const JsonValue* literal = find_member(*pattern, "String"); literal && literal->type == JsonType::String) {
      if (literal->text.empty()) return error(*literal, "an empty Split pattern would match everywhere");
      split.literal = literal->text;
      return split;
    }
    const JsonValue* regex = find_member(*pattern, "Regex");
    if (!regex) return error(*pattern, "Split `pattern` is neither `String` nor `Regex`");
    // The bare string form is taken in the older layout only, as Oniguruma syntax. The object
    // form, which names its syntax, is read in both layouts and compiled without the replacements
    // of converted_pattern.
    if (regex->type == JsonType::String && older_layout) {
      RUNEFORGE_TRY(split.pattern, compile(document, *regex, converted_pattern(regex->text), regex::Syntax::Oniguruma));
    } else {
      const JsonValue* text = find_member(*regex, "pattern");
      const JsonValue* syntax = find_member(*regex, "syntax");
      const bool fancy = syntax && syntax->type == JsonType::String && syntax->text == "fancy_regex";
      const bool oniguruma = syntax && syntax->type == JsonType::String && syntax->text == "oniguruma";
      if (!text || text->type != JsonType::String || !(fancy || oniguruma)) {
        return error(*regex,
                     "a `Regex` pattern must be an object with a `pattern` string and a `syntax` that is "
                     "\"oniguruma\" or \"fancy_regex\"");
      }
      RUNEFORGE_TRY(split.pattern, compile(document, *text, text->text,
                                           fancy ? regex::Syntax::FancyRegex : regex::Syntax::Oniguruma));
    }
    return split;
  }

  Result<Step> read_step(const JsonValue& object) const {
    const std::string_view type = type_of(object);
    if (type == "Split") {
      RUNEFORGE_TRY(Split split, read_split(object));
      return Step(std::move(split));
    }
    // The three sets are, in order: characters that are dropped, characters that each become a
    // piece, and characters whose runs are kept apart from the runs of other text. The Punctuation
    // branches below show one set in each of the three places.
    if (type == "Whitespace") return Step(make_class_runs(CharSet::Whitespace, CharSet::None, CharSet::Word));
    if (type == "WhitespaceSplit") return Step(make_class_runs(CharSet::Whitespace, CharSet::None, CharSet::None));
    if (type == "BertPreTokenizer") {
      return Step(make_class_runs(CharSet::Whitespace, CharSet::Punctuation, CharSet::None));
    }
    if (type == "Digits") {
      RUNEFORGE_TRY(const bool individual, read_flag(document, object, "individual_digits", false));
      // For "a1b23", individual digits give "a", "1", "b", "2" and "3", while the other form keeps
      // "23" together.
      return Step(individual ? make_class_runs(CharSet::None, CharSet::Numeric, CharSet::None)
                             : make_class_runs(CharSet::None, CharSet::None, CharSet::Numeric));
    }
    if (type == "Punctuation") {
      RUNEFORGE_TRY(const Behavior behavior, read_behavior(document, object));
      if (behavior == Behavior::Isolated) return Step(make_class_runs(CharSet::None, CharSet::Punctuation, CharSet::None));
      if (behavior == Behavior::Removed) return Step(make_class_runs(CharSet::Punctuation, CharSet::None, CharSet::None));
      // Contiguous runs of punctuation and the text between them are runs of two classes.
      if (behavior == Behavior::Contiguous) {
        return Step(make_class_runs(CharSet::None, CharSet::None, CharSet::Punctuation));
      }
      // Only MergedWithPrevious and MergedWithNext get this far, since read_behavior yields five
      // values and the other three have returned above.
      return Step(PunctuationMerge{behavior});
    }
    if (type == "CharDelimiterSplit") {
      RUNEFORGE_TRY(const JsonValue* delimiter, read_text(document, object, "delimiter", true));
      // An empty string has to be refused before its first byte is read for the character's
      // length.
      if (delimiter->text.empty()) return error(*delimiter, "CharDelimiterSplit has no `delimiter`");
      // The oracle keeps the first character of a longer string.
      const std::size_t length = walker::utf8_sequence_length(static_cast<unsigned char>(delimiter->text[0]));
      return Step(CharDelimiter{delimiter->text.substr(0, length)});
    }
    if (type == "UnicodeScripts") return Step(ScriptRuns{});
    if (type == "FixedLength") {
      if (!field(object, "length")) return error(object, "FixedLength has no `length`");
      RUNEFORGE_TRY(const std::uint64_t length, definition::read_uint(document, object, "length", 0));
      return Step(FixedLength{length});
    }
    if (type.empty()) return error(object, "a pre-tokenizer with no `type`");
    // A Metaspace gets here when lower_metaspace did not take it, for example when it follows a
    // Split or when it is the second one in the sequence.
    if (type == "Metaspace" || type == "ByteLevel") {
      return error(object, "a `" + std::string(type) + "` pre-tokenizer is only read first in a sequence "
                           "(Metaspace) or as the oracle converts it (ByteLevel), not here");
    }
    return error(object, "unsupported pre-tokenizer type `" + std::string(type) + "`");
  }

  // A leading Metaspace (or WhitespaceSplit then Metaspace) becomes the
  // piece normalizer and, with `split`, a Split on the marker merged with
  // what follows it.
  Status lower_metaspace(std::vector<Member>& members, PreTokenizer& out) const {
    std::size_t at = 0;
    bool any_whitespace = false;
    if (!members.empty() && type_of(*members[0].value) == "Metaspace") {
      at = 0;
    } else if (members.size() > 1 && type_of(*members[0].value) == "WhitespaceSplit" &&
               type_of(*members[1].value) == "Metaspace") {
      at = 1;
      any_whitespace = true;
    } else {
      // Any other start of the sequence leaves both `members` and `out` as they were.
      return Status::success();
    }
    const JsonValue& metaspace = *members[at].value;
    RUNEFORGE_TRY(const bool split, read_flag(document, metaspace, "split", true));
    // Members of the list use the older field names whatever the version says, hence the fixed
    // `true`.
    RUNEFORGE_TRY(PieceNormalizer normalizer, read_metaspace_fields(metaspace, true));
    // An absent prepend_scheme has already become Always here, so only an explicit `first` or
    // `never` is refused.
    if (any_whitespace && normalizer.prepend != Prepend::Always) {
      return error(metaspace, "a `Sequence[WhitespaceSplit, Metaspace]` is only read with prepend_scheme `always`");
    }
    if (any_whitespace && !split) {
      return error(metaspace, "a `Sequence[WhitespaceSplit, Metaspace]` with `split: false` is not supported");
    }
    normalizer.any_whitespace = any_whitespace;
    std::vector<Member> rewritten;
    if (split) {
      // On the marked text "▁a▁b" this step gives "▁a" and "▁b". If it stays the only step,
      // decoding recognizes it by its literal, behavior and lack of inversion, and runs marking
      // and cutting as one pass; a change to its form here would lose that. The delimiter is
      // copied while `normalizer` still holds it, before the move into `out`.
      Split on_marker;
      on_marker.literal = normalizer.delimiter;
      on_marker.behavior = Behavior::MergedWithNext;
      rewritten.push_back(Member{&metaspace, Step(std::move(on_marker))});
    }
    // Skips the members that were consumed, one for a plain Metaspace and two when WhitespaceSplit
    // came before it. The rest keep their order after the marker Split.
    rewritten.insert(rewritten.end(), members.begin() + static_cast<std::ptrdiff_t>(at + 1), members.end());
    members = std::move(rewritten);
    out.piece_normalizer = std::move(normalizer);
    return Status::success();
  }

  // Metaspace's marker and scheme, in the older spelling (`add_prefix_space`,
  // an absent scheme meaning "always") or the newer (`prepend`).
  Result<PieceNormalizer> read_metaspace_fields(const JsonValue& object, bool older) const {
    PieceNormalizer normalizer;
    normalizer.kind = PieceNormalizer::Kind::Metaspace;
    const std::string_view scheme_key = older ? "prepend_scheme" : "prepend";
    // The newer spelling has to name its scheme, whereas in the older one a null result leaves
    // `prepend` at its default, Always.
    RUNEFORGE_TRY(const JsonValue* scheme, read_text(document, object, scheme_key, !older));
    if (scheme) {
      if (scheme->text == "always") {
        normalizer.prepend = Prepend::Always;
      } else if (scheme->text == "first") {
        normalizer.prepend = Prepend::First;
      } else if (scheme->text == "never") {
        normalizer.prepend = Prepend::Never;
      } else {
        return error(*scheme, "unknown metaspace prepend scheme (always, first or never)");
      }
    }
    if (older) {
      RUNEFORGE_TRY(const bool add_prefix_space, read_flag(document, object, "add_prefix_space", true));
      // Turning the prefix off takes an explicit `never`: `add_prefix_space: false` alone leaves
      // the scheme at Always and is refused. The test goes one way only, so `never` is accepted
      // with either value of the flag.
      if (!add_prefix_space && normalizer.prepend != Prepend::Never) {
        return error(object, "add_prefix_space does not match declared prepend_scheme");
      }
    }
    RUNEFORGE_TRY(const JsonValue* replacement, read_text(document, object, "replacement", true));
    if (!is_one_character(replacement->text)) {
      return error(*replacement, "a `Metaspace` `replacement` must be exactly one character");
    }
    normalizer.delimiter = replacement->text;
    return normalizer;
  }

  // The model a ByteLevel needs: a BPE, named or inferred as the oracle infers.
  Result<const JsonValue*> bpe_model(const JsonValue& byte_level) const {
    const JsonValue* model = find_member(document.root, "model");
    if (model && model->type == JsonType::Object) {
      const JsonValue* type = find_member(*model, "type");
      // A string `type` decides alone, so a model named as something other than BPE is refused
      // even if it has `merges`. Only without such a name does the presence of `merges` count.
      if (type && type->type == JsonType::String ? type->text == "BPE" : find_member(*model, "merges") != nullptr) {
        return model;
      }
    }
    return error(byte_level, "a `ByteLevel` pre-tokenizer needs a BPE model");
  }

  // Whether BPE could join across a cut that Digits makes after byte
  // spelling but a [0-9] split before it does not (inside multi-byte
  // characters whose bytes spell as ² ³ ¹ ¼ ½ ¾).
  static bool vocab_joins_across_numeric_bytes(const JsonValue& model, bool individual) {
    // True is the cautious answer, as it makes raw_text_cut refuse the file. It is given whenever
    // the vocabulary's keys alone cannot settle the question: with a subword prefix or suffix, or
    // with no object to go through.
    if (field(model, "continuing_subword_prefix") || field(model, "end_of_word_suffix")) return true;
    const JsonValue* vocab = find_member(model, "vocab");
    if (!vocab || vocab->type != JsonType::Object) return true;
    const auto numeric = [](char32_t c) {
      return c == 0xB2 || c == 0xB3 || c == 0xB9 || c == 0xBC || c == 0xBD || c == 0xBE;
    };
    for (const definition::JsonMember& entry : vocab->members) {
      const std::string& token = entry.key;
      bool have_left = false;
      bool left = false;
      for (std::size_t i = 0; i < token.size();) {
        const walker::CodePoint cp = walker::decode_code_point(token.data() + i);
        const bool right = numeric(cp.value);
        // Looks at each pair of neighboring characters within a token. Individual digits cut on
        // both sides of a numeric character, so any pair containing one counts; contiguous digits
        // cut only where numeric meets other text. "²³" therefore counts in the first case but not
        // in the second, and "Â²" counts in both. A token of one character has no pair and never
        // counts.
        if (have_left && (individual ? (left || right) : left != right)) return true;
        left = right;
        have_left = true;
        i += cp.length;
      }
    }
    return false;
  }

  Status lower_byte_level(std::vector<Member>& members, PreTokenizer& out) const {
    std::size_t at = 0;
    // Stops at the first ByteLevel that comes from the file, wherever it stands. Members before it
    // are kept unchanged; those after it have to pass raw_text_cut.
    while (at < members.size() && !(members[at].value && !members[at].made && type_of(*members[at].value) == "ByteLevel")) {
      ++at;
    }
    if (at == members.size()) return Status::success();
    const JsonValue& byte_level = *members[at].value;
    // The newer layout marks byte-level BPE on the model alone.
    if (!older_layout) return error(byte_level, "a `ByteLevel` pre-tokenizer is not read in the layout \"2.0\" "
                                                "(its BPE model says `\"byte_level\": true` instead)");
    RUNEFORGE_TRY(const JsonValue* model, bpe_model(byte_level));
    RUNEFORGE_TRY(const bool prefix_space, read_flag(document, byte_level, "add_prefix_space", false));
    RUNEFORGE_TRY(const bool use_regex, read_flag(document, byte_level, "use_regex", true));
    // Read for the type check alone: a value that is not a boolean is still an error.
    RUNEFORGE_TRY(const bool trim_offsets, read_flag(document, byte_level, "trim_offsets", true));
    (void)trim_offsets;  // offsets only; ids do not depend on it
    // The piece normalizer writes its space into the whole segment before any step runs. With
    // other members in the list, that need not match a space added at ByteLevel's own place in the
    // sequence.
    if (prefix_space && members.size() > 1) {
      return error(byte_level,
                   "a `ByteLevel` with `add_prefix_space: true` combined with other pre-tokenizers cannot be read");
    }
    std::vector<Member> rewritten(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(at));
    // With `use_regex: false` the member leaves no step behind. If it was the only one, the step
    // list ends up empty and the segment stays whole.
    if (use_regex) {
      Split gpt2;
      RUNEFORGE_TRY(gpt2.pattern, compile(document, byte_level, kGpt2Pattern, regex::Syntax::FancyRegex));
      rewritten.push_back(Member{&byte_level, Step(std::move(gpt2))});
    }
    for (std::size_t i = at + 1; i < members.size(); ++i) {
      RUNEFORGE_TRY(Member cut, raw_text_cut(members[i], *model));
      rewritten.push_back(std::move(cut));
    }
    members = std::move(rewritten);
    if (prefix_space) out.piece_normalizer = PieceNormalizer{PieceNormalizer::Kind::PrefixSpace, {}, {}, false};
    return Status::success();
  }

  // A member after ByteLevel, moved before the byte spelling where that
  // cuts the same places: a Split on ASCII digits, or Digits when the
  // vocabulary cannot tell the difference.
  Result<Member> raw_text_cut(const Member& member, const JsonValue& model) const {
    const JsonValue& value = *member.value;
    const std::string_view type = type_of(value);
    if (!member.made && type == "Split") {
      const JsonValue* pattern = find_member(value, "pattern");
      const JsonValue* regex = pattern ? find_member(*pattern, "Regex") : nullptr;
      // Accepts both spellings of `Regex`: the text is inside an object, or else the value itself
      // is the text.
      const JsonValue* text = regex && regex->type == JsonType::Object ? find_member(*regex, "pattern") : regex;
      if (text && text->type == JsonType::String && !text->text.empty()) {
        std::string rest = text->text;
        // Removes each "[0-9]" and accepts the pattern if nothing is left. "[0-9][0-9]" passes,
        // while "[0-9]+" leaves "+" and is refused. ASCII digits are spelled as themselves in the
        // byte spelling, so such a Split finds the same places in raw text.
        for (std::size_t at = rest.find("[0-9]"); at != std::string::npos; at = rest.find("[0-9]")) rest.erase(at, 5);
        // The member goes back as it came, and read_step compiles it later with its own behavior
        // and invert flag.
        if (rest.empty()) return member;
      }
    }
    if (!member.made && type == "Digits") {
      RUNEFORGE_TRY(const bool individual, read_flag(document, value, "individual_digits", false));
      if (!vocab_joins_across_numeric_bytes(model, individual)) {
        Split digits;
        RUNEFORGE_TRY(digits.pattern, compile(document, value, "[0-9]", regex::Syntax::FancyRegex));
        // Every match is a single digit, so the behavior decides the grouping: "12" becomes "1"
        // and "2" when Isolated, and stays "12" when Contiguous.
        digits.behavior = individual ? Behavior::Isolated : Behavior::Contiguous;
        return Member{&value, Step(std::move(digits))};
      }
    }
    // Reached by each member not accepted above: another type, a Split on anything else, or Digits
    // with a vocabulary that could join across the cut.
    return error(value, "a `" + std::string(type) + "` after a `ByteLevel` pre-tokenizer cannot be read");
  }

  // The newer layout's `piece_normalizer`.
  Result<PieceNormalizer> read_piece_normalizer(const JsonValue& object) const {
    const std::string_view type = type_of(object);
    if (type == "PrefixSpace") return PieceNormalizer{PieceNormalizer::Kind::PrefixSpace, {}, {}, false};
    if (type != "Metaspace") return error(object, "unsupported piece normalizer type `" + std::string(type) + "`");
    RUNEFORGE_TRY(PieceNormalizer normalizer, read_metaspace_fields(object, false));
    RUNEFORGE_TRY(const JsonValue* match, read_text(document, object, "whitespace_match", true));
    if (match->text == "any_unicode") {
      // The same flag that the older layout gets from a WhitespaceSplit in front of Metaspace.
      normalizer.any_whitespace = true;
    } else if (match->text != "only_space") {
      return error(*match, "unknown metaspace whitespace_match (only_space or any_unicode)");
    }
    return normalizer;
  }
};

// Isolated Splits at the start of the sequence that one scanner stands for
// (DeepSeek's three) become that scanner's step. In the spelling published
// files use (line breaks as raw characters in the third pattern) the oracle
// runs nothing else of the sequence after them, so neither do we.
void fuse_scanned_sequence(std::vector<Step>& steps) {
  constexpr std::size_t kLength = 3;
  constexpr std::string_view kPublishedLast =
      "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\r\n\\p{L}\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| "
      "?[\\p{P}\\p{S}]+[\r\n]*|\\s*[\r\n]+|\\s+(?!\\S)|\\s+";
  // The loop below indexes the first three steps without a further check.
  if (steps.size() < kLength) return;
  std::string_view patterns[kLength];
  for (std::size_t i = 0; i < kLength; ++i) {
    const Split* split = std::get_if<Split>(&steps[i]);
    // One step that is not a plain isolating pattern Split ends the attempt and leaves the list
    // unchanged.
    if (!split || !split->pattern || split->behavior != Behavior::Isolated || split->invert) return;
    patterns[i] = split->pattern->source;
  }
  const regex::Scanner scanner = regex::recognize_isolated_sequence(patterns);
  if (scanner.kind == regex::ScannerKind::None) return;
  // Has to come before the erase, because kLength counts positions in the original list. With five
  // steps, the published spelling is cut to three and ends as one; another recognized spelling
  // keeps its last two steps and ends as three. The patterns are views into the steps, so this
  // comparison also has to be made before the erase.
  if (patterns[kLength - 1] == kPublishedLast) steps.resize(kLength);
  steps.erase(steps.begin() + 1, steps.begin() + kLength);
  steps[0] = ScannedSequence{scanner};
}

}  // namespace

Result<PreTokenizer> read_layout(const JsonDocument& document, const JsonValue& value) {
  const JsonValue* version = find_member(document.root, "version");
  // A version that is missing or not a string counts as the older layout; any string other than
  // "1.0" selects the newer rules.
  Reader reader{document, !version || version->type != JsonType::String || version->text == "1.0"};
  PreTokenizer out;
  std::vector<Member> members;
  const bool in_sequence = value.type == JsonType::Object && type_of(value) == "Sequence";
  if (in_sequence) {
    // A Sequence without this key gives no members and so no steps. A null is refused like any
    // other value that is not an array, because find_member, unlike field, does not treat null as
    // absent.
    const JsonValue* list = find_member(value, "pretokenizers");
    if (list && list->type != JsonType::Array) return reader.error(*list, "expected an array");
    if (list) {
      for (const JsonValue& item : list->items) {
        if (item.type != JsonType::Object) return reader.error(item, "expected a pre-tokenizer object");
        if (type_of(item) == "Sequence") return reader.error(item, "Nesting Sequence pre tokenizers is not supported");
        members.push_back(Member{&item, std::nullopt});
      }
    }
  } else if (value.type == JsonType::Object) {
    // A single pre-tokenizer becomes a list of one, so the lowering passes treat it like a
    // Sequence with one member.
    members.push_back(Member{&value, std::nullopt});
  } else if (value.type != JsonType::Null) {
    return reader.error(value, "expected a pre-tokenizer object or null");
  }

  // Read before the lowering passes, which write to the same field: a leading Metaspace in the
  // list replaces what is read here.
  if (const JsonValue* piece = field(document.root, "piece_normalizer")) {
    RUNEFORGE_TRY(out.piece_normalizer, reader.read_piece_normalizer(*piece));
  }
  // Both passes have to run before the loop, since read_step refuses Metaspace and ByteLevel.
  RUNEFORGE_CHECK(reader.lower_metaspace(members, out));
  RUNEFORGE_CHECK(reader.lower_byte_level(members, out));
  for (Member& member : members) {
    if (member.made) {
      out.steps.push_back(std::move(*member.made));
    } else {
      RUNEFORGE_TRY(Step step, reader.read_step(*member.value));
      out.steps.push_back(std::move(step));
    }
  }
  // Comes last because it compares finished steps, whose patterns are compiled by then.
  fuse_scanned_sequence(out.steps);
  return out;
}

}  // namespace pre_tokenizers
