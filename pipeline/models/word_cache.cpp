#include "pipeline/models/word_cache.h"

namespace models {

void WordCache::reset(std::uint64_t model_key) {
  if (!sets_) {
    sets_ = std::make_unique<Set[]>(kSets);
    front_ = std::make_unique<FrontSet[]>(kFrontSets);
    long_ = std::make_unique<LongSlot[]>(kLongSlots);
  }
  for (std::size_t i = 0; i < kLongSlots; ++i) long_[i].ids.clear();
  for (std::size_t i = 0; i < kSets; ++i) {
    for (Slot& slot : sets_[i].ways) slot.key_size = 0xff;
  }
  for (std::size_t i = 0; i < kFrontSets; ++i) {
    for (FrontSlot& slot : front_[i].ways) slot.key = {~std::uint64_t{0}, ~std::uint64_t{0}};
  }
  model_key_ = model_key;
}

std::span<const std::uint32_t> WordCache::find_long(std::string_view piece) {
  if (piece.size() > kMaxLongPiece) return {};
  const LongSlot& slot = long_[vocab_ir::hash_bytes(piece, model_key_) & (kLongSlots - 1)];
  if (slot.ids.empty() || slot.key != piece) return {};
  return slot.ids;
}

void WordCache::insert_long(std::string_view piece, std::span<const std::uint32_t> ids) {
  if (piece.size() > kMaxLongPiece || ids.empty()) return;
  LongSlot& slot = long_[vocab_ir::hash_bytes(piece, model_key_) & (kLongSlots - 1)];
  slot.key.assign(piece);
  slot.ids.assign(ids.begin(), ids.end());
}

}  // namespace models
