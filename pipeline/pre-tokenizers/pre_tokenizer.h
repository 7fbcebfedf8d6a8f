// Pre-tokenization: a normalized segment (the text between two added
// tokens) cut into the pieces the model encodes one by one.
//
// A PreTokenizer is decoded once and then only read, from many threads. It
// holds what a file's layout spreads over several places: the piece
// normalizer (Metaspace's marker, ByteLevel's prefix space) and the cutting
// steps. Files of the older layout keep all of it in `pre_tokenizer`; they
// are read as the oracle reads them after its conversion (Metaspace becomes
// a marker plus a Split on it, ByteLevel a GPT-2 pattern Split, Digits after
// ByteLevel a Split on [0-9]), so both layouts give one record. Pieces are
// raw text: the byte spelling ByteLevel (or `model.byte_level`) asks for is
// the last thing done to a piece in either layout, so the model does it,
// and only for pieces its word cache has not seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/pre-tokenizers/piece_normalizer.h"
#include "pipeline/pre-tokenizers/steps.h"

namespace pre_tokenizers {

struct PreTokenizer {
  PieceNormalizer piece_normalizer;
  std::vector<Step> steps;  // run in order, each on every span of the one before; none: the segment whole
  // The plan is Metaspace's marker and one Split before each marker: run as
  // one pass (marker_cut.h). Set at decoding; false runs the plan literally.
  bool cut_at_markers = false;
};

// Pieces in one buffer: piece i is bytes[ends[i-1], ends[i]) (ends[-1] = 0).
// `scratch` is pre_tokenize's working memory, kept between calls so that a
// caller reusing one Pieces per thread allocates nothing per segment.
struct Pieces {
  std::string bytes;
  std::vector<std::uint32_t> ends;
  struct Scratch {
    std::string text;
    std::vector<Span> spans;
    std::vector<Span> next;
    StepScratch step;
  } scratch;
};

// Decodes the pre-tokenization of `document`. `value` is the file's
// `pre_tokenizer` (a null value when the file has none or null): call it
// for every file, since newer files keep the piece normalizer outside it
// (`piece_normalizer`). Unknown types, options and values are refused with
// definition::value_error.
runeforge::Result<PreTokenizer> decode_pre_tokenizer(const definition::JsonDocument& document,
                                                     const definition::JsonValue& value);

// Cuts `segment` (valid UTF-8) into pieces, appending them to `out`.
// `at_input_start`: the segment begins at offset 0 of its input (Metaspace's
// prepend_scheme "first"). Empty pieces are never appended. Errors: a
// pattern hit its match limit, or the pieces could take more than 4 GiB
// (with what `out` holds already). Once `stop` (if given) reads true,
// returns success early with `out` partial: the caller, reading it too,
// discards `out`.
runeforge::Status pre_tokenize(const PreTokenizer& pre_tokenizer, std::string_view segment, bool at_input_start,
                               Pieces& out, const std::atomic<bool>* stop = nullptr);

}  // namespace pre_tokenizers
