// Whole-token marks: which vocabulary entries of a BPE model, encoded as a
// word, give their own id alone.
//
// Most words of a text are whole tokens of a trained vocabulary (six in
// seven new words of English prose), and merging one back together from its
// code points is the bulk of the encoder's time; a word that is a marked
// entry costs one lookup instead (bpe_encode_word). Encoding all 50,000
// entries of a large vocabulary to find them was two fifths of its load, so
// most marks are proven from the merge rules instead, and only the entries
// that no proof covers are encoded.
//
// The proof, by induction over a symbol's derivation: its rule of least rank
// joins a left and a right part. A code point is proven. A join t = x + y of
// rank r is proven when both parts are, both parts' own rules have ranks
// below r, and no merge across the seam between them can come first. Then
// merging t's code points runs the merges of x and of y, each as it would
// alone (interleaved in rank order, since they touch different code points),
// reaches x, y and joins them: t alone. The merges at the seam are the only
// ones that could interfere. The seam lies between the last symbol of the x
// side and the first of the y side, and these change only at the ranks that
// made the symbols along x's right edge (x, its right part, that part's
// right part, ...) and along y's left edge. So each seam pair that ever
// exists is looked up once, and it interferes exactly when it has a rule
// ranked below the change that ends it. Anything unclear (two edge changes
// at one rank, a seam rule of that very rank) counts as not proven and goes
// to the encoder, so a mark is always the encoder's own result.
#pragma once

#include <cstdint>
#include <vector>

#include "module/interrupt.h"
#include "vocab-ir/seeded_hash.h"
#include "walker/bpe_model.h"

namespace walker {

// Per symbol of `model`: 1 when the proof above shows that merging the code
// points of its string ends in that symbol alone, else 0 (not provable,
// which is not the same as false).
std::vector<std::uint8_t> proven_whole_symbols(const BpeModel& model);

// Fills model.whole_tokens, one mark per entry of `vocab` (the vocabulary
// the model was built from): 1 when its string, encoded as a word, gives
// its own id alone. Exactly the encoder's result on every entry. The last
// step of build_bpe_model, which reads the model's symbols and pairs alone.
// When `interrupt` stops the work, no entry is marked (which the encoder
// reads as "merge it", always right).
void mark_whole_tokens(const vocab_ir::StringMap<std::uint32_t>& vocab, BpeModel& model,
                       runeforge::Interrupt* interrupt = nullptr);

}  // namespace walker
