#include "pipeline/models/word_cache.h"

namespace models {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;  // x86-64 and arm64 with 4 KiB base pages

}  // namespace

WordCache& WordCache::operator=(WordCache&& other) noexcept {
  if (this != &other) {
    mapping_ = std::move(other.mapping_);
    heap_sets_ = std::move(other.heap_sets_);
    heap_front_ = std::move(other.heap_front_);
    sets_ = std::exchange(other.sets_, nullptr);
    front_ = std::exchange(other.front_, nullptr);
    long_ = std::move(other.long_);
    model_key_ = std::exchange(other.model_key_, 0);
  }
  return *this;
}

// Fresh levels are fresh pages (or a zeroed heap block), so emptying them
// is mapping them anew, which touches none of them.
void WordCache::reset(std::uint64_t model_key) {
  constexpr std::size_t kSetBytes = kSets * sizeof(Set);
  mapping_.release();
  heap_sets_.reset();
  heap_front_.reset();
  mapping_ = trie_builder::HugeMapping::map(kSetBytes + kFrontSets * sizeof(FrontSet), kHugePage,
                                            trie_builder::HugePages::Transparent);
  if (mapping_.mapped()) {
    sets_ = static_cast<Set*>(mapping_.data());
    front_ = reinterpret_cast<FrontSet*>(static_cast<char*>(mapping_.data()) + kSetBytes);
  } else {
    heap_sets_ = std::make_unique<Set[]>(kSets);
    heap_front_ = std::make_unique<FrontSet[]>(kFrontSets);
    sets_ = heap_sets_.get();
    front_ = heap_front_.get();
  }
  if (!long_) long_ = std::make_unique<LongSlot[]>(kLongSlots);
  for (std::size_t i = 0; i < kLongSlots; ++i) long_[i].ids.clear();
  model_key_ = model_key;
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
