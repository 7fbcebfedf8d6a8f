#include "pipeline/models/word_cache.h"

namespace models {

void WordCache::reset(std::uint64_t model_key) {
  if (!sets_) {
    sets_ = std::make_unique<Set[]>(kSets);
    front_ = std::make_unique<FrontSlot[]>(kFrontSlots);
  }
  for (std::size_t i = 0; i < kSets; ++i) {
    for (Slot& slot : sets_[i].ways) slot.key_size = 0xff;
  }
  for (std::size_t i = 0; i < kFrontSlots; ++i) front_[i].key = {~std::uint64_t{0}, ~std::uint64_t{0}};
  model_key_ = model_key;
}

}  // namespace models
