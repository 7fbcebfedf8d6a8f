// Metaspace's commonest plan in one pass: the marker written into the
// segment (piece_normalizer.h) and the segment cut before every marker, as
// a Split on the marker merged with what follows it would cut it.
//
// The plain plan writes the marked text into a buffer, finds every marker
// in it, folds the matches into spans by the merge rule and copies the
// spans out: three passes and two lists. Cutting before each marker and
// dropping empty pieces is what that rule comes to, so one pass writes the
// pieces straight into the caller's buffer, copying plain stretches whole.
#pragma once

#include <atomic>
#include <string_view>

#include "pipeline/pre-tokenizers/piece_normalizer.h"

namespace pre_tokenizers {

struct Pieces;

// Appends to `out` the pieces that `normalizer` (a Metaspace) and then a
// Split on its marker, merged with the next, make of `segment` (valid
// UTF-8; the pieces take at most (marker bytes + 1) times its size).
// `opens_sequence` as for normalize_piece. Once `stop` (if given) reads
// true, returns early with part of them.
void cut_at_markers(const PieceNormalizer& normalizer, std::string_view segment, bool opens_sequence, Pieces& out,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace pre_tokenizers
