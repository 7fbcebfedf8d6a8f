// The model stage over a run of pieces at once: the loop that most of a
// warm encode spends its time in, one cache probe and one store per piece.
//
// Most pieces of a text (about nineteen in twenty, warm) are short words
// whose ids sit in the word cache's front. For those the loop packs the
// piece from two loads (the bytes after it are padding the caller
// provides, masked off), probes the front and stores the slot's four words
// at once into room made beforehand, keeping only as many as the piece
// has: no call, no second hash. The front grows to 4 MiB, mostly
// outside the core's own caches, so the set of the piece sixteen places on
// is fetched while this one is compared (a few per cent faster; fetching
// the sets behind the front, for the pieces it misses, was slower). Every
// other piece (longer, more ids, behind the front or new) takes
// encode_piece's way into a side buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/models/model.h"

namespace models {

// The readable bytes `bytes` must hold after its pieces' last one.
inline constexpr std::size_t kPiecePadding = WordCache::kFrontReadPast;

// Appends the ids of the pieces bytes[ends[i - 1], ends[i]) to `ids`, as
// encode_piece would one by one; ends[-1] is `begin`, and `bytes` is
// followed by kPiecePadding readable bytes. Fails as encode_piece fails,
// with `ids` then holding the ids of the pieces before the failing one.
runeforge::Status encode_pieces(const Model& model, std::string_view bytes, std::uint32_t begin,
                                std::span<const std::uint32_t> ends, Scratch& scratch,
                                std::vector<std::uint32_t>& ids);

}  // namespace models
