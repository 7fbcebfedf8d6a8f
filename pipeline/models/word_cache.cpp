#include "pipeline/models/word_cache.h"

namespace models {

void WordCache::reset(std::uint64_t model_key) {
  if (!sets_) {
    sets_ = std::make_unique<Set[]>(kSets);
    slots_ = sets_[0].ways;
  }
  for (std::size_t i = 0; i < kSets; ++i) {
    for (Slot& slot : sets_[i].ways) slot.key_size = 0xff;
  }
  model_key_ = model_key;
}

}  // namespace models
