/*
 * Moves buffers between slots and callers by single atomic operations, so one set has one owner at
 * a time: a slot or a call.
 */
#include "pipeline/tokenizer/scratch_pool.h"

namespace tokenizer {

ScratchPool::~ScratchPool() {
  for (std::atomic<Scratch*>& slot : slots_) delete slot.exchange(nullptr);
}

std::unique_ptr<Scratch> ScratchPool::take() {
  for (std::atomic<Scratch*>& slot : slots_) {
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    // The relaxed load is only a cheap filter; another thread may empty the slot meanwhile, so the
    // exchange decides. Acquire pairs with the release in give_back.
    if (Scratch* held = slot.exchange(nullptr, std::memory_order_acquire)) return std::unique_ptr<Scratch>(held);
  }
  return std::make_unique<Scratch>();
}

void ScratchPool::give_back(std::unique_ptr<Scratch> scratch) {
  for (std::atomic<Scratch*>& slot : slots_) {
    Scratch* empty = nullptr;
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    if (slot.compare_exchange_strong(empty, scratch.get(), std::memory_order_release, std::memory_order_relaxed)) {
      // The slot owns the buffers now; keeping them here would free them twice.
      scratch.release();
      return;
    }
  }
}

}  // namespace tokenizer
