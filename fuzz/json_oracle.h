// A plain recursive-descent JSON checker (RFC 8259 grammar), used only as the
// oracle of the fuzz targets. It accepts or rejects and decodes nothing; a
// \u escape of a lone surrogate is accepted, as the grammar allows.
#pragma once

#include <string_view>

namespace fuzz {

enum class JsonVerdict { Valid, Invalid, TooDeep };

// Whether `text` is exactly one JSON value with optional whitespace around
// it. TooDeep (no verdict) when arrays and objects nest deeper than a few
// thousand levels, which keeps the checker's own recursion bounded.
JsonVerdict check_json_text(std::string_view text);

}  // namespace fuzz
