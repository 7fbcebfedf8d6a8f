// A plain recursive-descent JSON checker (RFC 8259 grammar), used only as the
// oracle of the fuzz targets. It accepts or rejects and decodes nothing.
// The grammar alone would let a \u escape name a lone surrogate; like our
// reader it refuses one, since it stands for no character.
#pragma once

#include <cstddef>
#include <string_view>

namespace fuzz {

enum class JsonVerdict { Valid, Invalid, TooDeep };

struct JsonCheck {
  JsonVerdict verdict;
  std::size_t depth;  // deepest nesting of arrays and objects met, the outer value being 1
};

// Whether `text` is exactly one JSON value with optional whitespace around
// it. TooDeep (no verdict) when arrays and objects nest deeper than a few
// thousand levels, which keeps the checker's own recursion bounded.
JsonCheck check_json_text(std::string_view text);

}  // namespace fuzz
