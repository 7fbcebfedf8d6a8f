#include "pipeline/pre-tokenizers/pre_tokenizer.h"

#include <limits>
#include <utility>

#include "pipeline/pre-tokenizers/byte_level.h"
#include "pipeline/pre-tokenizers/read_layout.h"

namespace pre_tokenizers {

using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

Result<PreTokenizer> decode_pre_tokenizer(const definition::JsonDocument& document,
                                          const definition::JsonValue& value) {
  return read_layout(document, value);
}

Status pre_tokenize(const PreTokenizer& pre_tokenizer, std::string_view segment, bool at_input_start, Pieces& out) {
  Pieces::Scratch& scratch = out.scratch;
  std::string_view text = segment;
  if (pre_tokenizer.piece_normalizer.kind != PieceNormalizer::Kind::None) {
    scratch.text.clear();
    normalize_piece(pre_tokenizer.piece_normalizer, segment, at_input_start, scratch.text);
    text = scratch.text;
  }
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return ErrorChain::from_message("a segment of more than 4 GiB cannot be pre-tokenized");
  }
  if (text.empty()) return Status::success();
  std::vector<Span>& current = scratch.spans;
  std::vector<Span>& next = scratch.next;
  current.assign(1, Span{0, static_cast<std::uint32_t>(text.size())});
  for (const Step& step : pre_tokenizer.steps) {
    next.clear();
    for (const Span& span : current) {
      RUNEFORGE_CHECK(run_step(step, text.substr(span.begin, span.end - span.begin), span.begin, next));
    }
    std::swap(current, next);
  }
  out.ends.reserve(out.ends.size() + current.size());
  for (const Span& span : current) {
    const std::string_view piece = text.substr(span.begin, span.end - span.begin);
    if (pre_tokenizer.byte_level) {
      append_byte_level(piece, out.bytes);
    } else {
      out.bytes += piece;
    }
    out.ends.push_back(static_cast<std::uint32_t>(out.bytes.size()));
  }
  return Status::success();
}

}  // namespace pre_tokenizers
