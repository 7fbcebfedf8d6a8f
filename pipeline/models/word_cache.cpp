#include "pipeline/models/word_cache.h"

#include <algorithm>

namespace models {

WordCache& WordCache::operator=(WordCache&& other) noexcept {
  if (this != &other) {
    front_heap_ = std::move(other.front_heap_);
    front_mapping_ = std::move(other.front_mapping_);
    front_ = std::exchange(other.front_, nullptr);
    front_mask_ = std::exchange(other.front_mask_, 0);
    back_mapping_ = std::move(other.back_mapping_);
    back_heap_ = std::move(other.back_heap_);
    sets_ = std::exchange(other.sets_, nullptr);
    set_mask_ = std::exchange(other.set_mask_, 0);
    back_room_ = std::exchange(other.back_room_, 0);
    long_ = std::move(other.long_);
    model_key_ = std::exchange(other.model_key_, 0);
  }
  return *this;
}

void WordCache::reset(std::uint64_t model_key) {
  front_mapping_.release();
  if (front_heap_) {
    std::fill_n(front_heap_.get(), kFirstFrontSets, FrontSet{});
  } else {
    front_heap_ = std::make_unique<FrontSet[]>(kFirstFrontSets);
  }
  front_ = front_heap_.get();
  front_mask_ = kFirstFrontSets - 1;
  if (!long_) {
    long_ = std::make_unique<LongSlot[]>(kLongSlots);
  } else {
    for (std::size_t i = 0; i < kLongSlots; ++i) long_[i].ids.clear();
  }
  map_first_sets();
  back_room_ = kKeptBeforeGrowth;
  model_key_ = model_key;
}

// Fresh sets are fresh pages (or a zeroed heap block), so emptying them is
// mapping them anew, which touches none of them.
void WordCache::map_first_sets() {
  back_mapping_ = trie_builder::HugeMapping::map(kFirstSets * sizeof(Set), trie_builder::kTransparentHugePage,
                                                 trie_builder::HugePages::Transparent);
  back_heap_.reset();
  if (back_mapping_.mapped()) {
    sets_ = static_cast<Set*>(back_mapping_.data());
  } else {
    back_heap_ = std::make_unique<Set[]>(kFirstSets);
    sets_ = back_heap_.get();
  }
  set_mask_ = kFirstSets - 1;
}

// A text of more distinct pieces than the first sets hold: the larger sets
// take over every piece kept so far, each into the set its hash names among
// them. That set is one of the four that share the first set's index bits,
// so the pieces of one first set keep their order and push none of one
// another out. (Dropping them instead cost one miss in eight of a new
// tokenizer's first pass over three books: pieces met again.) Where the
// system maps none, the sets stay as they are; the front grows either way.
void WordCache::grow_back() {
  grow_front(kMostFrontSets);
  back_room_ = 0;
  trie_builder::HugeMapping mapping = trie_builder::HugeMapping::map(
      kMostSets * sizeof(Set), trie_builder::kTransparentHugePage, trie_builder::HugePages::Transparent);
  if (!mapping.mapped()) return;
  Set* larger = static_cast<Set*>(mapping.data());
  for (std::size_t index = 0; index <= set_mask_; ++index) {
    for (const Slot& slot : sets_[index].ways) {
      if (slot.key_size == 0) continue;
      const std::uint64_t hash = vocab_ir::hash_bytes(std::string_view(slot.key(), slot.key_size), model_key_);
      Slot* ways = larger[hash & (kMostSets - 1)].ways;
      std::size_t way = 0;
      while (ways[way].key_size != 0) ++way;
      ways[way] = slot;
    }
  }
  back_mapping_ = std::move(mapping);
  back_heap_.reset();
  sets_ = larger;
  set_mask_ = kMostSets - 1;
}

// Each set's pieces go to their set in the larger front, older first, so
// that they keep their order there (a larger set takes the pieces of one
// first set only).
void WordCache::grow_front(std::size_t count) {
  trie_builder::HugeMapping mapping =
      trie_builder::HugeMapping::map(count * sizeof(FrontSet), trie_builder::kTransparentHugePage,
                                     trie_builder::HugePages::Transparent);
  std::unique_ptr<FrontSet[]> heap;
  if (!mapping.mapped()) heap = std::make_unique<FrontSet[]>(count);
  FrontSet* grown = mapping.mapped() ? static_cast<FrontSet*>(mapping.data()) : heap.get();
  for (std::size_t i = 0; i <= front_mask_; ++i) {
    for (int way = 1; way >= 0; --way) {
      const FrontSlot& slot = front_[i].ways[way];
      if (slot.key.high == 0) continue;  // empty: every key holds its length
      fill_front(grown[front_index(slot.key, model_key_) & (count - 1)].ways, slot.key,
                 {slot.found.ids, slot.found.count});
    }
  }
  front_mapping_ = std::move(mapping);
  front_heap_ = std::move(heap);  // the first sets go (reset reuses a grown block of the heap)
  front_ = grown;
  front_mask_ = count - 1;
}

std::span<const std::uint32_t> WordCache::find_long(std::string_view piece, std::uint64_t hash) {
  if (piece.size() > kMaxLongPiece) return {};
  const LongSlot& slot = long_[hash & (kLongSlots - 1)];
  if (slot.ids.empty() || slot.key != piece) return {};
  return slot.ids;
}

void WordCache::insert_long(std::string_view piece, std::uint64_t hash, std::span<const std::uint32_t> ids) {
  if (piece.size() > kMaxLongPiece) return;
  LongSlot& slot = long_[hash & (kLongSlots - 1)];
  slot.key.assign(piece);
  slot.ids.assign(ids.begin(), ids.end());
}

}  // namespace models
