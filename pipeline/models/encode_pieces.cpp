#include "pipeline/models/encode_pieces.h"

#include <algorithm>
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
  // The front set of the piece kAhead places on is fetched while this one
  // is compared, from a ring of the pieces located so far.
  using Probe = WordCache::Front::Probe;
  constexpr std::size_t kAhead = 16;
  Probe ring[kAhead];
  const std::uint32_t* located = next;  // the next piece to locate
  std::uint32_t located_begin = begin;
  const auto locate_next = [&](Probe& probe) {
    const std::uint32_t end = *located++;
    const std::size_t size = end - located_begin;
    probe.set = nullptr;
    if (size - 1 < WordCache::kFrontPiece) {
      probe = front.locate(base + located_begin, size);
      WordCache::Front::fetch(probe);
    }
    located_begin = end;
  };
  std::size_t turn = 0;
  const auto fill_ring = [&] {
    located = next;
    located_begin = begin;
    for (std::size_t k = 0; k < kAhead && located != last; ++k) locate_next(ring[(turn + k) % kAhead]);
  };
  fill_ring();
  while (next != last) {
    const std::uint32_t end = *next++;
    const char* piece = base + begin;
    const std::size_t size = end - begin;
    begin = end;
    Probe& probe = ring[turn];
    turn = (turn + 1) % kAhead;
    if (limit - out < static_cast<std::ptrdiff_t>(kStore)) make_room(kStore);
    const WordCache::FrontIds* found = probe.set ? WordCache::Front::find(probe) : nullptr;
    if (located != last) locate_next(probe);
    if (found) {
      std::memcpy(out, found, sizeof(WordCache::FrontIds));
      out += found->count;
      continue;
    }
    runeforge::Status status = encode_aside(model, std::string_view(piece, size), scratch);
    if (!status.ok()) {
      ids.resize(static_cast<std::size_t>(out - ids.data()));
      return status;
    }
    const WordCache::Front now = scratch.cache.front();
    if (!now.same_slots(front)) {  // the piece grew it: the ring points into the old one
      front = now;
      fill_ring();
    }
    const std::vector<std::uint32_t>& aside = scratch.piece_ids;
    if (static_cast<std::size_t>(limit - out) < aside.size()) make_room(aside.size());
    out = std::copy(aside.begin(), aside.end(), out);  // a piece may have no ids (then no data pointer)
  }
  ids.resize(static_cast<std::size_t>(out - ids.data()));
  return runeforge::Status::success();
}

}  // namespace models
