// WordCache: the ids of pieces met before, per thread and bounded, so that
// the words a text repeats (most of its words) cost one probe instead of a
// merge, a walk or a lattice.
//
// 32,768 slots of one cache line, each holding a piece of up to kMaxPiece
// bytes and up to kMaxIds ids inline, in sets of two: a set keeps its most
// recently filled slot first, where most hits land, so a probe usually
// touches one line; a new piece pushes the older one out. Pieces past those
// bounds are not kept (under 1% of a corpus' words, and they rarely
// repeat). 2 MiB whatever the text. The cache belongs to one model at a time and empties
// itself when asked about another (models carry a random identity for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace models {

class WordCache {
 public:
  static constexpr std::size_t kMaxPiece = 30;
  static constexpr std::size_t kMaxIds = 6;

  // The ids cached for `piece` (hashed to `hash`) of the model `model_key`,
  // or an empty span (no piece is cached with no ids, see insert).
  std::span<const std::uint32_t> find(std::uint64_t model_key, std::uint64_t hash, std::string_view piece) {
    if (model_key != model_key_) {
      reset(model_key);
      return {};
    }
    Slot* set = set_of(hash);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (int way = 0; way < 2; ++way) {
      const Slot& slot = set[way];
      if (slot.tag == tag && slot.key_size == piece.size() && std::memcmp(slot.key, piece.data(), piece.size()) == 0) {
        return {slot.ids, slot.id_count};
      }
    }
    return {};
  }

  // Keeps `ids` for `piece` (which find just missed with the same model and
  // hash). Pieces or id lists past the bounds, and empty id lists, are not kept.
  void insert(std::uint64_t hash, std::string_view piece, std::span<const std::uint32_t> ids) {
    if (piece.size() > kMaxPiece || ids.empty() || ids.size() > kMaxIds || !slots_) return;
    Slot* set = set_of(hash);
    set[1] = set[0];
    Slot& slot = set[0];
    slot.tag = static_cast<std::uint32_t>(hash >> 32);
    slot.key_size = static_cast<std::uint8_t>(piece.size());
    slot.id_count = static_cast<std::uint8_t>(ids.size());
    std::memcpy(slot.key, piece.data(), piece.size());
    std::memcpy(slot.ids, ids.data(), ids.size() * sizeof(std::uint32_t));
  }

 private:
  static constexpr std::size_t kSets = 1 << 14;

  struct alignas(64) Slot {
    std::uint32_t tag;      // the hash's high half
    std::uint8_t key_size;  // 0xff: empty (no kept piece is that long)
    std::uint8_t id_count;
    char key[kMaxPiece];
    std::uint32_t ids[kMaxIds];
  };
  static_assert(sizeof(Slot) == 64);
  struct Set {
    Slot ways[2];
  };

  Slot* set_of(std::uint64_t hash) { return sets_[hash & (kSets - 1)].ways; }
  void reset(std::uint64_t model_key);

  std::unique_ptr<Set[]> sets_;
  Slot* slots_ = nullptr;  // the first set's slots once allocated
  std::uint64_t model_key_ = 0;
};

}  // namespace models
