// WordCache: the ids of pieces met before, per thread and bounded, so that
// the words a text repeats (most of its words) cost one probe instead of a
// merge, a walk or a lattice.
//
// Two levels. The front holds pieces of up to 15 bytes with up to three
// ids, the words a text uses most: slots of half a line in sets of two
// that share a line, each keyed by the piece itself packed into 16 bytes
// with its length, so a probe is a hash of two multiplies and at most four
// word compares in one line. It starts at 8,192 slots (256 KiB, which
// mostly stays in the core's own cache) and grows to 131,072 (4 MiB) with
// the sets behind it, keeping its pieces: on a long text of many words a
// front miss, which costs a probe behind it that waits for memory, went
// from one piece in twelve to fewer than one in twenty. The piece loop
// fetches front sets ahead (encode_pieces.h), so a larger front costs
// little more per hit; at 1 and 2 MiB the warm stream was 10-20 % slower. Behind it, slots of one line in sets of four (two
// adjacent lines), each holding a piece of up to kMaxPiece bytes and its
// ids in 56 bytes between them; in sets of two, pieces that met in a full
// set pushed each other out on every return. Both kinds of set keep their
// most recently filled slot first and push the oldest out; every hit
// behind the front and every new piece fills the front too. Pieces that
// fit no slot, up to kMaxLongPiece bytes (under 1% of a corpus' words, but
// a separator line or a run of indentation that repeats costs a long merge
// each time), go to 16,384 direct-mapped slots that own their bytes: words
// of a script that a byte-level vocabulary spells in many pieces are of
// that kind, some thousands in a multilingual text, and in 4,096 slots a
// third of them pushed one another out.
//
// The sets behind the front are 32,768 slots (2 MiB) at first, as many as
// the distinct words of a long book, and become 131,072 (8 MiB, with the
// pieces they held) once that many pieces have been kept: twice the
// distinct words of a few books, since a text's rarer words come back too,
// and each one that was pushed out costs a merge again (a probe that misses
// the core's caches costs a tenth of one). They live in a mapping of transparent huge
// pages (a few TLB entries instead of two thousand), whose pages the
// system hands out zeroed: an all-zero slot is empty (no piece of length 0
// is looked up), so emptying the sets is mapping them anew, and a thread
// that encodes a few lines holds one huge page, not four. The cache serves
// one model at a time and empties itself when prepared for another (models
// carry an identity of their own, which also seeds the hashes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trie-builder/huge_mapping.h"
#include "vocab-ir/bytes.h"
#include "vocab-ir/seeded_hash.h"

namespace models {

class WordCache {
  // A piece of up to 15 bytes as 16: its bytes from the lowest, then zeros,
  // and its length in the last byte, so that equal keys are equal pieces.
  // The all-zero key (length 0) marks an empty slot.
  struct PackedKey {
    std::uint64_t low;
    std::uint64_t high;
  };
  struct FrontSlot;  // below, with the other slots
  struct FrontSet;

 public:
  static constexpr std::size_t kMaxPiece = 52;  // with one id, in a slot behind the front
  static constexpr std::size_t kMaxLongPiece = 4096;
  // Pieces kept behind the front before both levels grow.
  static constexpr std::size_t kKeptBeforeGrowth = 32768;

  WordCache() = default;
  // The source is left empty, as a new cache.
  WordCache(WordCache&& other) noexcept { *this = std::move(other); }
  WordCache& operator=(WordCache&& other) noexcept;

  // Makes the cache serve the model `model_key`, emptying it when it served
  // another. Before any other call.
  void prepare(std::uint64_t model_key) {
    if (model_key != model_key_) reset(model_key);
  }

  static constexpr std::size_t kFrontPiece = 15;
  static constexpr std::size_t kFrontIds = 3;
  // A front slot's ids: the first `count` of `ids`, in 16 bytes, so that a
  // caller with room for four more ids stores them in one move.
  struct FrontIds {
    std::uint32_t ids[kFrontIds];
    std::uint32_t count;
  };
  // Bytes the caller's buffer must hold after a piece given to Front::locate.
  static constexpr std::size_t kFrontReadPast = 16 - 1;

  // The front, read-only, for a run of probes: its slots and seed held by
  // the caller (in registers, where a pointer to the cache would be read
  // again after every store of the caller's). Valid until any other call
  // of the cache's (find and insert may grow the front).
  class Front {
   public:
    // A front probe in two halves, so that a loop can start fetching a
    // piece's set a few pieces before it compares. locate takes a piece of
    // 1..kFrontPiece bytes at `piece`, read as 16 bytes (the kFrontReadPast
    // after it are readable and ignored), and names its set, which fetch
    // starts to read; find gives the piece's ids, or null when the front
    // does not hold it (the piece may be behind it). Branch-free up to the
    // compare: the hot path of a cache hit.
    struct Probe {
      PackedKey key;
      const FrontSlot* set;
    };
    [[gnu::always_inline]] Probe locate(const char* piece, std::size_t size) const {
      const PackedKey key = pack_padded(piece, size);
      return {key, sets_[front_index(key, seed_) & mask_].ways};
    }
    static void fetch(const Probe& probe) { __builtin_prefetch(probe.set); }
    [[gnu::always_inline]] static const FrontIds* find(const Probe& probe) {
      const FrontSlot* front = probe.set;
      const PackedKey& key = probe.key;
      if (front[0].key.low == key.low && front[0].key.high == key.high) return &front[0].found;
      if (front[1].key.low == key.low && front[1].key.high == key.high) return &front[1].found;
      return nullptr;
    }

    // Whether `other` views the same slots (the front has not grown).
    bool same_slots(const Front& other) const { return sets_ == other.sets_; }

   private:
    friend class WordCache;
    Front(const FrontSet* sets, std::size_t mask, std::uint64_t seed) : sets_(sets), mask_(mask), seed_(seed) {}
    const FrontSet* sets_;
    std::size_t mask_;
    std::uint64_t seed_;
  };
  // After prepare.
  Front front() const { return Front(front_, front_mask_, model_key_); }

  // The ids cached for `piece`, or an empty span (no piece is cached with
  // no ids, see insert).
  [[gnu::always_inline]] std::span<const std::uint32_t> find(std::string_view piece) {
    if (piece.size() > kMaxPiece) return find_long(piece, vocab_ir::hash_bytes(piece, model_key_));
    PackedKey key;
    FrontSlot* front = nullptr;  // the piece's front set
    if (piece.size() <= kFrontPiece) {
      key = pack(piece);
      front = front_[front_index(key, model_key_) & front_mask_].ways;
      for (int way = 0; way < 2; ++way) {
        if (front[way].key.low == key.low && front[way].key.high == key.high) {
          return {front[way].found.ids, front[way].found.count};
        }
      }
    }
    const std::uint64_t hash = vocab_ir::hash_bytes(piece, model_key_);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const Slot* set = sets_[hash & set_mask_].ways;
    for (std::size_t way = 0; way < kWays; ++way) {
      const Slot& slot = set[way];
      if (slot.tag == tag && slot.key_size == piece.size() && same_bytes(slot.key(), piece)) {
        const std::span<const std::uint32_t> ids = slot.ids();
        if (front) fill_front(front, key, ids);
        return ids;
      }
    }
    return find_long(piece, hash);
  }

  // Keeps `ids` for `piece` (which find just missed). Empty id lists, and
  // pieces past kMaxLongPiece, are not kept.
  void insert(std::string_view piece, std::span<const std::uint32_t> ids) {
    if (ids.empty()) return;
    const std::uint64_t hash = vocab_ir::hash_bytes(piece, model_key_);
    if (piece.size() > kMaxPiece || key_words(piece.size()) + ids.size() > kSlotWords) {
      return insert_long(piece, hash, ids);
    }
    if (piece.size() <= kFrontPiece) {
      const PackedKey key = pack(piece);
      fill_front(front_[front_index(key, model_key_) & front_mask_].ways, key, ids);
    }
    if (back_room_ != 0 && --back_room_ == 0) grow_back();
    Slot* set = sets_[hash & set_mask_].ways;
    std::memmove(set + 1, set, (kWays - 1) * sizeof(Slot));
    Slot& slot = set[0];
    slot.tag = static_cast<std::uint32_t>(hash >> 32);
    slot.key_size = static_cast<std::uint8_t>(piece.size());
    slot.id_count = static_cast<std::uint8_t>(ids.size());
    std::memcpy(slot.words, piece.data(), piece.size());
    std::memcpy(slot.words + key_words(piece.size()), ids.data(), ids.size() * sizeof(std::uint32_t));
  }

 private:
  static constexpr std::size_t kWays = 4;
  static constexpr std::size_t kFirstSets = 1 << 13;  // 2 MiB
  static_assert(kFirstSets * kWays == kKeptBeforeGrowth);
  static constexpr std::size_t kMostSets = 1 << 15;   // 8 MiB
  static constexpr std::size_t kFirstFrontSets = 1 << 12;  // 256 KiB
  static constexpr std::size_t kMostFrontSets = 1 << 16;   // 4 MiB

  // A slot's piece and ids share its room: the bytes of the piece, then
  // from the next whole word its ids, so a short piece may have many ids
  // (a word of a script the vocabulary spells in pieces of a character).
  static constexpr std::size_t kSlotWords = 14;
  static constexpr std::size_t key_words(std::size_t key_size) { return (key_size + 3) / 4; }
  struct alignas(64) Slot {
    std::uint32_t tag;      // the hash's high half
    std::uint8_t key_size;  // 0: empty
    std::uint8_t id_count;
    std::uint32_t words[kSlotWords];
    const char* key() const { return reinterpret_cast<const char*>(words); }
    std::span<const std::uint32_t> ids() const { return {words + key_words(key_size), id_count}; }
  };
  static_assert(sizeof(Slot) == 64);
  struct Set {
    Slot ways[kWays];
  };

  struct alignas(32) FrontSlot {
    PackedKey key;
    FrontIds found;
  };
  static_assert(sizeof(FrontSlot) == 32);
  struct alignas(64) FrontSet {
    FrontSlot ways[2];
  };

  // Reads only the piece's own bytes: loads that overlap in the middle,
  // shifted so that each byte lands once.
  [[gnu::always_inline]] static PackedKey pack(std::string_view piece) {
    const char* p = piece.data();
    const std::size_t n = piece.size();
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    if (n >= 8) {
      low = vocab_ir::load_u64(p);
      if (n > 8) high = vocab_ir::load_u64(p + n - 8) >> (8 * (16 - n));
    } else if (n >= 4) {
      low = vocab_ir::load_u32(p) | (std::uint64_t{vocab_ir::load_u32(p + n - 4)} << (8 * (n - 4)));
    } else if (n > 0) {
      const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      low = byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
    }
    return {low, high | (std::uint64_t{n} << 56)};
  }

  // pack's key for a piece of 1..15 bytes with 16 readable bytes from its
  // start: two loads, the bytes past it masked off by a mask of the
  // piece's length looked up, not computed (lengths vary from piece to
  // piece, so that a branch on them is mispredicted often).
  struct PadMask {
    std::uint64_t low;
    std::uint64_t high;
  };
  static constexpr std::array<PadMask, 16> kPadMasks = [] {
    std::array<PadMask, 16> masks{};
    for (std::size_t n = 0; n < 16; ++n) {
      masks[n].low = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
      masks[n].high = n > 8 ? (std::uint64_t{1} << (8 * (n - 8))) - 1 : 0;
    }
    return masks;
  }();
  [[gnu::always_inline]] static PackedKey pack_padded(const char* piece, std::size_t n) {
    const PadMask& mask = kPadMasks[n];
    return {vocab_ir::load_u64(piece) & mask.low,
            (vocab_ir::load_u64(piece + 8) & mask.high) | (std::uint64_t{n} << 56)};
  }

  // The key's front set, before the mask of the front's size.
  static std::size_t front_index(const PackedKey& key, std::uint64_t seed) {
    return static_cast<std::size_t>(
        vocab_ir::detail::fold_multiply(key.low ^ seed, key.high ^ vocab_ir::detail::kMixA));
  }

  static bool same_bytes(const char* key, std::string_view piece) {
    std::size_t i = 0;
    for (; i + 8 <= piece.size(); i += 8) {
      if (vocab_ir::load_u64(key + i) != vocab_ir::load_u64(piece.data() + i)) return false;
    }
    for (; i < piece.size(); ++i) {
      if (key[i] != piece[i]) return false;
    }
    return true;
  }

  // The new piece first, the set's other one second.
  static void fill_front(FrontSlot* set, const PackedKey& key, std::span<const std::uint32_t> ids) {
    if (ids.size() > kFrontIds) return;
    set[1] = set[0];
    set[0].key = key;
    set[0].found.count = static_cast<std::uint32_t>(ids.size());
    std::memcpy(set[0].found.ids, ids.data(), ids.size() * sizeof(std::uint32_t));
  }

  struct LongSlot {
    std::string key;
    std::vector<std::uint32_t> ids;  // empty: an empty slot
  };
  static constexpr std::size_t kLongSlots = 1 << 14;

  std::span<const std::uint32_t> find_long(std::string_view piece, std::uint64_t hash);
  void insert_long(std::string_view piece, std::uint64_t hash, std::span<const std::uint32_t> ids);
  void reset(std::uint64_t model_key);
  // Replaces the sets behind the front by kFirstSets empty ones.
  void map_first_sets();
  // Replaces them by kMostSets holding what they held.
  void grow_back();
  // Replaces the front by `count` sets holding what it held.
  void grow_front(std::size_t count);

  // The front: the first sets from the heap, the grown ones in a mapping
  // of transparent huge pages, as the sets behind it (a few TLB entries
  // instead of a thousand), or from the heap where the system maps none.
  std::unique_ptr<FrontSet[]> front_heap_;
  trie_builder::HugeMapping front_mapping_;
  FrontSet* front_ = nullptr;
  std::size_t front_mask_ = 0;   // its sets less one
  // The sets behind the front, all zero when fresh: a mapping, or where the
  // system maps none, a block of the heap.
  trie_builder::HugeMapping back_mapping_;
  std::unique_ptr<Set[]> back_heap_;
  Set* sets_ = nullptr;          // into one of them
  std::size_t set_mask_ = 0;     // their count less one
  std::size_t back_room_ = 0;    // pieces kept behind the front before it grows (0: it grows no more)
  std::unique_ptr<LongSlot[]> long_;
  std::uint64_t model_key_ = 0;  // 0: no storage yet (no model's identity is 0)
};

}  // namespace models
