#include "pipeline/pre-tokenizers/marker_cut.h"

#include <cstdint>
#include <cstring>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/pre-tokenizers/pre_tokenizer.h"
#include "pipeline/regex/char_class.h"
#include "walker/code_point.h"

namespace pre_tokenizers {
namespace {

// Writes pieces into a buffer sized for the worst case up front. The
// scanning loops copy bytes through a local pointer (a store through a
// char pointer could change any member, so a member pointer would be
// reloaded after each byte) and hand it back to cut().
class PieceWriter {
 public:
  PieceWriter(Pieces& out, std::size_t most) : out_(out) {
    const std::size_t start = out.bytes.size();
    out.bytes.resize(start + most);
    base_ = out.bytes.data();
    piece_ = base_ + start;
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  char* start() const { return piece_; }
  // Ends the current piece at `end`, unless it is empty.
  void cut(char* end) {
    if (end == piece_) return;
    out_.ends.push_back(static_cast<std::uint32_t>(end - base_));
    piece_ = end;
  }
  // The last piece ends at `end`; the buffer keeps what was written.
  void finish(char* end) {
    cut(end);
    out_.bytes.resize(static_cast<std::size_t>(end - base_));
  }

 private:
  Pieces& out_;
  char* base_;
  char* piece_;  // where the current piece starts
};

// The marker (one character) padded to four bytes, so that writing it is
// one store; the buffer has four bytes of room to spare for the padding.
struct Marker {
  char bytes[4] = {};
  std::size_t size;
  std::string_view text;

  explicit Marker(std::string_view marker) : size(marker.size()), text(marker) {
    std::memcpy(bytes, marker.data(), marker.size());
  }
  char* write(char* out) const {
    std::memcpy(out, bytes, 4);
    return out + size;
  }
};
constexpr std::size_t kMarkerSlack = 4;

// Whether `marker` starts at `i`; markers are one short character.
bool marker_at(std::string_view text, std::size_t i, std::string_view marker) {
  if (text.size() - i < marker.size()) return false;
  for (std::size_t k = 0; k < marker.size(); ++k) {
    if (text[i + k] != marker[k]) return false;
  }
  return true;
}

// Each space becomes a marker, and every marker starts a piece. Bytes are
// copied one by one: stretches between spaces are too short for a copy call
// to pay.
void cut_spaces(const Marker& marker, std::string_view segment, bool prefix, PieceWriter& writer,
                interrupt::StopCheck& stop) {
  char* write = writer.start();
  if (prefix && segment[0] != ' ' && !marker_at(segment, 0, marker.text)) write = marker.write(write);
  const char lead = marker.bytes[0];
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (c == ' ') {
      if (stop.due(i)) break;
      writer.cut(write);
      write = marker.write(write);
      continue;
    }
    if (c == lead && marker_at(segment, i, marker.text)) writer.cut(write);
    *write++ = c;
  }
  writer.finish(write);
}

bool is_white_space(const walker::CodePoint& cp) { return (regex::char_flags(cp.value) & regex::kWhiteSpace) != 0; }

// Words between runs of White_Space, each after a marker as normalize_piece
// writes them (unless it starts with one; the first only with `prefix`),
// and every marker starts a piece. ASCII bytes are tested against the small
// table and copied one by one; other characters are decoded.
void cut_words(const Marker& marker, std::string_view segment, bool prefix, PieceWriter& writer,
               interrupt::StopCheck& stop) {
  char* write = writer.start();
  const char lead = marker.bytes[0];
  bool in_word = false;
  bool first_word = true;
  std::size_t i = 0;
  while (i < segment.size()) {
    const char c = segment[i];
    const auto byte = static_cast<unsigned char>(c);
    walker::CodePoint cp{byte, 1};
    if (byte >= 0x80) cp = walker::decode_code_point(segment.data() + i);
    if (byte < 0x80 ? (regex::kAsciiFlags[byte] & regex::kWhiteSpace) != 0 : is_white_space(cp)) {
      in_word = false;
      i += cp.length;
      continue;
    }
    if (!in_word) {
      if (stop.due(i)) break;
      writer.cut(write);
      if ((prefix || !first_word) && !marker_at(segment, i, marker.text)) write = marker.write(write);
      in_word = true;
      first_word = false;
    } else if (c == lead && marker_at(segment, i, marker.text)) {
      writer.cut(write);
    }
    *write++ = c;
    for (std::size_t k = 1; k < cp.length; ++k) *write++ = segment[i + k];
    i += cp.length;
  }
  writer.finish(write);
}

}  // namespace

void cut_at_markers(const PieceNormalizer& normalizer, std::string_view segment, bool opens_sequence, Pieces& out,
                    const std::atomic<bool>* stop) {
  if (segment.empty()) return;
  interrupt::StopCheck check(stop);
  const Marker marker(normalizer.delimiter);
  // A space becomes one marker, a word gets at most one marker before it.
  PieceWriter writer(out, (marker.size + 1) * segment.size() + kMarkerSlack);
  const bool prefix = marks_first_piece(normalizer, opens_sequence);
  if (normalizer.any_whitespace) {
    cut_words(marker, segment, prefix, writer, check);
  } else {
    cut_spaces(marker, segment, prefix, writer, check);
  }
}

}  // namespace pre_tokenizers
