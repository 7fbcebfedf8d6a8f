#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace regex {

// Piece ends gathered in a small array and appended to the vector in
// blocks, which keeps the scan loop free of the vector's growth checks.
// The last block is flushed by an explicit call, not by the destructor: the
// append may throw std::bad_alloc, which a destructor must not.
class EndWriter {
 public:
  explicit EndWriter(std::vector<std::uint32_t>& out) : out_(out) {}
  EndWriter(const EndWriter&) = delete;
  EndWriter& operator=(const EndWriter&) = delete;

  void push(std::uint32_t end) {
    block_[count_++] = end;
    if (count_ == kBlock) flush();
  }
  // An end at base + j for each bit j of `bits`.
  void push_bits(std::size_t base, std::uint64_t bits) {
    if (count_ + 64 > kBlock) flush();
    for (; bits != 0; bits &= bits - 1) {
      block_[count_++] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  void flush() {
    out_.insert(out_.end(), block_, block_ + count_);
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256;
  std::vector<std::uint32_t>& out_;
  std::uint32_t block_[kBlock];
  std::size_t count_ = 0;
};

}  // namespace regex
