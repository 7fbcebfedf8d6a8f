// Unigram scores as the reference tokenizer holds them.
//
// Its loader reads a file's numbers with a decimal-to-binary conversion that
// is not correctly rounded (all digits into a 64-bit integer, then one
// multiplication or division by a power of ten), writes the value back out
// in its shortest form, and reads that text again the same way. The score a
// lattice compares is the result of both reads, one unit in the last place
// off the nearest double for about a quarter of a large file's scores, and
// tied paths are decided by those bits; so the same two reads are made here.
#pragma once

#include <string_view>

namespace models {

// The double that one read of the JSON number `lexeme` gives (valid JSON
// number syntax; an exponent past the range gives an infinity).
double read_number_once(std::string_view lexeme);

// The score of a vocabulary entry written as `lexeme`: read, written out in
// its shortest round-trip form, and read again.
double read_score(std::string_view lexeme);

}  // namespace models
