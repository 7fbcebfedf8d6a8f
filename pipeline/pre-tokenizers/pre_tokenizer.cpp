#include "pipeline/pre-tokenizers/pre_tokenizer.h"

#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/marker_cut.h"
#include "pipeline/pre-tokenizers/read_layout.h"

namespace pre_tokenizers {

using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

namespace {

// Whether the plan is a Metaspace marker and then a cut before every marker.
bool cuts_at_markers(const PreTokenizer& pre_tokenizer) {
  if (pre_tokenizer.piece_normalizer.kind != PieceNormalizer::Kind::Metaspace || pre_tokenizer.steps.size() != 1) {
    return false;
  }
  const Split* split = std::get_if<Split>(&pre_tokenizer.steps[0]);
  return split && !split->pattern && split->literal == pre_tokenizer.piece_normalizer.delimiter &&
         split->behavior == Behavior::MergedWithNext && !split->invert;
}

// The most bytes the pieces of a segment of `size` bytes can take (or the
// buffers that hold them, which have room for a marker to spare): a marker
// for each byte at most.
std::uint64_t most_piece_bytes(const PreTokenizer& pre_tokenizer, std::uint64_t size) {
  const PieceNormalizer& normalizer = pre_tokenizer.piece_normalizer;
  if (normalizer.kind == PieceNormalizer::Kind::Metaspace) return (normalizer.delimiter.size() + 1) * size + 4;
  if (normalizer.kind == PieceNormalizer::Kind::PrefixSpace) return size + 1;
  return size;
}

}  // namespace

Result<PreTokenizer> decode_pre_tokenizer(const definition::JsonDocument& document,
                                          const definition::JsonValue& value) {
  RUNEFORGE_TRY(PreTokenizer pre_tokenizer, read_layout(document, value));
  pre_tokenizer.cut_at_markers = cuts_at_markers(pre_tokenizer);
  return pre_tokenizer;
}

namespace {

// Appends each span of `text` to `out`; the buffer grows once, by the
// text's size, which the spans take at most.
// Pieces up to this size are copied byte by byte: most are words, too
// short for a call to memcpy to pay.
constexpr std::size_t kShortPiece = 16;

void write_pieces(std::string_view text, const std::vector<Span>& spans, Pieces& out) {
  const std::size_t start = out.bytes.size();
  out.bytes.resize(start + text.size());
  char* const base = out.bytes.data();
  char* write = base + start;
  out.ends.reserve(out.ends.size() + spans.size());
  for (const Span& span : spans) {
    const std::string_view bytes = text.substr(span.begin, span.end - span.begin);
    if (bytes.size() <= kShortPiece) {
      for (const char c : bytes) *write++ = c;
    } else {
      std::memcpy(write, bytes.data(), bytes.size());
      write += bytes.size();
    }
    out.ends.push_back(static_cast<std::uint32_t>(write - base));
  }
  out.bytes.resize(static_cast<std::size_t>(write - base));
}

// Appends the pieces an isolating `scanner` cuts each of `spans` of `text`
// into, which cover the spans. A stretch of spans with no gap between them
// (a step that drops nothing leaves none) is copied whole, once; the
// scanner's ends for each span are written in place and moved to where
// the span's bytes stand in `out`.
void write_scanned_pieces(const regex::Scanner& scanner, std::string_view text, const std::vector<Span>& spans,
                          Pieces& out, const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  std::size_t k = 0;
  while (k < spans.size()) {
    std::size_t last = k;
    while (last + 1 < spans.size() && spans[last + 1].begin == spans[last].end) ++last;
    // Where the stretch's first byte lands in `out`, less its offset in `text`.
    const auto shift = static_cast<std::uint32_t>(out.bytes.size()) - spans[k].begin;
    out.bytes.append(text.substr(spans[k].begin, spans[last].end - spans[k].begin));
    for (; k <= last; ++k) {
      const Span& span = spans[k];
      if (check.due(span.begin)) return;
      const std::size_t first = out.ends.size();
      regex::isolated_pieces(scanner, text.substr(span.begin, span.end - span.begin), out.ends, stop);
      const std::uint32_t moved = shift + span.begin;  // the span's offset in `out` (mod 2^32, as `shift`)
      if (moved == 0) continue;
      for (std::size_t i = first; i < out.ends.size(); ++i) out.ends[i] += moved;
    }
  }
}

}  // namespace

Status pre_tokenize(const PreTokenizer& pre_tokenizer, std::string_view segment, bool at_input_start, Pieces& out,
                    const std::atomic<bool>* stop) {
  if (out.bytes.size() + most_piece_bytes(pre_tokenizer, segment.size()) > std::numeric_limits<std::uint32_t>::max()) {
    return ErrorChain::from_message("a segment whose pieces would take more than 4 GiB cannot be pre-tokenized");
  }
  if (pre_tokenizer.cut_at_markers) {
    cut_at_markers(pre_tokenizer.piece_normalizer, segment, at_input_start, out, stop);
    return Status::success();
  }
  Pieces::Scratch& scratch = out.scratch;
  std::string_view text = segment;
  if (pre_tokenizer.piece_normalizer.kind != PieceNormalizer::Kind::None) {
    scratch.text.clear();
    normalize_piece(pre_tokenizer.piece_normalizer, segment, at_input_start, scratch.text);
    text = scratch.text;
  }
  if (text.empty()) return Status::success();
  // A last step run by a scanner writes its pieces straight from the
  // scanner's ends, the commonest plan (one pattern Split) without spans.
  std::span<const Step> steps = pre_tokenizer.steps;
  const regex::Scanner* last_scanner = steps.empty() ? nullptr : isolated_scanner(steps.back());
  if (last_scanner) steps = steps.first(steps.size() - 1);
  std::vector<Span>& current = scratch.spans;
  std::vector<Span>& next = scratch.next;
  current.assign(1, Span{0, static_cast<std::uint32_t>(text.size())});
  // Spans are checked by where they begin, each step's long spans inside.
  for (const Step& step : steps) {
    next.clear();
    interrupt::StopCheck check(stop);
    for (const Span& span : current) {
      if (check.due(span.begin)) return Status::success();
      RUNEFORGE_CHECK(
          run_step(step, text.substr(span.begin, span.end - span.begin), span.begin, scratch.step, next, stop));
    }
    std::swap(current, next);
  }
  if (!last_scanner) {
    write_pieces(text, current, out);
    return Status::success();
  }
  write_scanned_pieces(*last_scanner, text, current, out, stop);
  return Status::success();
}

}  // namespace pre_tokenizers
