// The normalizer of a definition file, decoded once into a flat list of
// steps (a Sequence is flattened where it stands) that normalize() runs in
// order, each on what the one before it produced.
//
// A compiled Normalizer is immutable; normalize() keeps its buffers on the
// caller's side, so one Normalizer serves any number of threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/normalizers/bert.h"
#include "pipeline/normalizers/precompiled.h"
#include "pipeline/normalizers/replace.h"
#include "pipeline/normalizers/unicode_form.h"

namespace normalizers {

struct LowercaseStep {};
struct StripAccentsStep {};
struct ByteLevelStep {};
struct NmtStep {};
struct StripStep {
  bool left = false;
  bool right = false;
};
struct PrependStep {
  std::string prefix;
};
struct PrecompiledStep {
  std::shared_ptr<const CharsMap> map;  // shared by copies of the tokenizer
};

using Step = std::variant<BertOptions, LowercaseStep, StripAccentsStep, ByteLevelStep, NmtStep, StripStep,
                          PrependStep, UnicodeForm, Replace, PrecompiledStep>;

struct Normalizer {
  std::vector<Step> steps;  // empty: the text is copied as it is
};

// Decodes the file's `normalizer` value (not null: the caller treats null as
// absent). Every type the reference reads is accepted with its options;
// an unknown type, an unknown key, a missing or mistyped option, a bad
// character map or a pattern the regex engine refuses is an error made by
// definition::value_error, naming it and where it stands.
runeforge::Result<Normalizer> decode_normalizer(const definition::JsonDocument& document,
                                                const definition::JsonValue& value);

// Appends the normal form of `text` (valid UTF-8) to `out`. Errors: a regex
// past its match limit, a character map that points outside itself. Once
// `stop` (if given) reads true, returns success early with `out` partial:
// the caller, reading it too, discards `out`.
runeforge::Status normalize(const Normalizer& normalizer, std::string_view text, std::string& out,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace normalizers
