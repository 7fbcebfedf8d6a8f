// SentencePiece's character map ("precompiled_charsmap"): a double-array
// trie (darts-clone layout) over UTF-8 strings whose values point into a
// blob of NUL-terminated replacements.
//
// Layout: a little-endian u32 with the trie's size in bytes, the trie as
// little-endian u32 units, then the replacement blob (valid UTF-8).
//
// A map is applied per extended grapheme cluster: a cluster of fewer than 6
// bytes that has a key as a prefix is replaced whole by the replacement of
// the *shortest* such key (marks after a mapped letter go with it); any other
// cluster is looked up code point by code point, each one kept when no key
// is a prefix of it.
//
// A hostile map is never read out of bounds: every unit index and
// replacement offset is checked when it is used, and a walk that leaves the
// array or a value outside the blob or inside a character is an error when a
// text reaches it (where the reference fails too).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"

namespace normalizers {

struct CharsMap {
  std::vector<std::uint32_t> units;  // the double array; unit 0 is the root
  std::string replacements;          // NUL-terminated UTF-8 strings
  // The replacement offset for each ASCII byte on its own, -1 without one,
  // -2 for a broken entry: the lookup of text that is mostly ASCII.
  std::array<std::int64_t, 128> ascii{};
};

// Reads a map from its bytes (the base64 already decoded). Errors: too short
// for its header, no trie, a trie size past the end or not a whole number of
// units, replacements that are not UTF-8.
runeforge::Result<CharsMap> decode_charsmap(std::string_view bytes);

// Appends `text` (valid UTF-8) with the map applied to `out`; `changed` says
// whether any replacement was made. Errors: the map points outside itself.
// Once `stop` (if given) reads true, returns early with part of it.
runeforge::Status apply_charsmap(const CharsMap& map, std::string_view text, std::string& out, bool& changed,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace normalizers
