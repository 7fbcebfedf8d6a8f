// What a pre-tokenizer writes into a segment before cutting it: the
// SentencePiece word marker (Metaspace) or a leading space (ByteLevel's
// add_prefix_space). Each segment between added tokens is rewritten on its
// own, so a marker never lands in front of an added token.
#pragma once

#include <string>
#include <string_view>

namespace pre_tokenizers {

enum class Prepend : unsigned char { Always, First, Never };

struct PieceNormalizer {
  enum class Kind : unsigned char { None, Metaspace, PrefixSpace } kind = Kind::None;
  std::string delimiter;          // Metaspace: the marker's UTF-8 bytes, "▁" in every file we know
  Prepend prepend = Prepend::Always;
  bool any_whitespace = false;    // Metaspace: every run of White_Space becomes one marker, not each space
};

// Whether Metaspace puts a marker before the segment's first word, by its
// prepend scheme. `opens_sequence`: the segment starts its input.
bool marks_first_piece(const PieceNormalizer& normalizer, bool opens_sequence);

// Appends `segment` rewritten by `normalizer` to `out`. `opens_sequence`:
// the segment starts its input (what Prepend::First acts on).
void normalize_piece(const PieceNormalizer& normalizer, std::string_view segment, bool opens_sequence,
                     std::string& out);

}  // namespace pre_tokenizers
