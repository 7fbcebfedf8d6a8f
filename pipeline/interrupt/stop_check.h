// A call's stop flag read from inside a long pass (the normalization or
// pre-tokenization of one long stretch of text), so that Ctrl-C ends the
// call within milliseconds however long the stretch: the flag is read once
// per block of the pass's input, which costs the pass one comparison per
// step. A pass that finds it set returns at once with partial output; its
// caller reads the flag after the pass and throws that output away.
#pragma once

#include <atomic>
#include <cstddef>

namespace interrupt {

class StopCheck {
 public:
  // `stop` may be null: a pass that nothing stops.
  explicit StopCheck(const std::atomic<bool>* stop) : stop_(stop) {}

  // Whether the pass should end, now at byte `position` of its input; the
  // flag is read only once `position` is a block past its last reading.
  bool due(std::size_t position) {
    if (position < next_) [[likely]] return false;
    return read_at(position);
  }

 private:
  // Out of line, so that the test above stays a compare and a branch.
  [[gnu::noinline, gnu::cold]] bool read_at(std::size_t position) {
    next_ = position + kBlock;
    return stop_ != nullptr && stop_->load(std::memory_order_relaxed);
  }

  static constexpr std::size_t kBlock = 64 * 1024;
  const std::atomic<bool>* stop_;
  std::size_t next_ = kBlock;
};

}  // namespace interrupt
