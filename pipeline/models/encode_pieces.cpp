#include "pipeline/models/encode_pieces.h"

#include <cstring>

namespace models {
namespace {

// A piece off the fast path, into scratch.piece_ids. Out of line, so that
// the loop keeps its registers.
[[gnu::noinline]] runeforge::Status encode_aside(const Model& model, std::string_view piece, Scratch& scratch) {
  scratch.piece_ids.clear();
  return encode_piece(model, piece, scratch, scratch.piece_ids);
}

}  // namespace

runeforge::Status encode_pieces(const Model& model, std::string_view bytes, std::uint32_t begin,
                                std::span<const std::uint32_t> ends, Scratch& scratch,
                                std::vector<std::uint32_t>& ids) {
  // A front hit stores four words; room is made for one id per piece
  // ahead (most pieces are one id) and more where a piece needs it, so the
  // buffer is zeroed little beyond what the ids take.
  constexpr std::size_t kStore = sizeof(WordCache::FrontIds) / sizeof(std::uint32_t);
  scratch.cache.prepare(model.identity);
  WordCache::Front front = scratch.cache.front();
  const char* const base = bytes.data();
  const std::uint32_t* next = ends.data();
  const std::uint32_t* const last = next + ends.size();
  std::size_t written = ids.size();
  ids.resize(written + ends.size() + kStore);
  std::uint32_t* out = ids.data() + written;
  const std::uint32_t* limit = ids.data() + ids.size();
  const auto make_room = [&](std::size_t words) {
    written = static_cast<std::size_t>(out - ids.data());
    ids.resize(written + words + static_cast<std::size_t>(last - next) + kStore);
    out = ids.data() + written;
    limit = ids.data() + ids.size();
  };
  while (next != last) {
    const std::uint32_t end = *next++;
    const char* piece = base + begin;
    const std::size_t size = end - begin;
    begin = end;
    if (limit - out < static_cast<std::ptrdiff_t>(kStore)) make_room(kStore);
    if (size - 1 < WordCache::kFrontPiece) {
      if (const WordCache::FrontIds* found = front.find(piece, size)) {
        std::memcpy(out, found, sizeof(WordCache::FrontIds));
        out += found->count;
        continue;
      }
    }
    runeforge::Status status = encode_aside(model, std::string_view(piece, size), scratch);
    front = scratch.cache.front();  // the piece may have grown it
    if (!status.ok()) {
      ids.resize(static_cast<std::size_t>(out - ids.data()));
      return status;
    }
    const std::vector<std::uint32_t>& aside = scratch.piece_ids;
    if (static_cast<std::size_t>(limit - out) < aside.size()) make_room(aside.size());
    std::memcpy(out, aside.data(), aside.size() * sizeof(std::uint32_t));
    out += aside.size();
  }
  ids.resize(static_cast<std::size_t>(out - ids.data()));
  return runeforge::Status::success();
}

}  // namespace models
