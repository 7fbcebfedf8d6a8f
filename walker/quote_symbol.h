// The quoted form in which BPE error messages show a symbol.
#pragma once

#include <string>
#include <string_view>

namespace walker {

// `symbol` (valid UTF-8) between double quotes. Inside, backslash and double
// quote get a backslash before them, NUL becomes \0, and non-printable and
// grapheme-extending characters become \u{hex} (lower-case digits, no
// leading zeros); everything else, the single quote included, stays as is.
std::string quote_symbol(std::string_view symbol);

}  // namespace walker
