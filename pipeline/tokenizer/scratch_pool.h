// Per-call buffers of the encode driver, and the pool that keeps them
// between calls.
//
// The pool is a fixed row of slots, each an atomic pointer: taking is an
// exchange with null, giving back a compare-exchange into an empty slot,
// so no call ever waits for another. A call that finds every slot empty
// makes new buffers; buffers that find every slot full are freed. The row
// bounds what the pool keeps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/tokenizer/components.h"

namespace tokenizer {

struct Scratch {
  std::string normalized;               // the normal form of the current segment
  pre_tokenizers::Pieces pieces;        // the pieces of the current normalized segment
  models::Scratch model;
  std::vector<std::uint32_t> first;     // ids of each sequence before post-processing
  std::vector<std::uint32_t> second;
};

class ScratchPool {
 public:
  ScratchPool() = default;
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;
  ~ScratchPool();

  // Buffers for one call: pooled ones when a slot holds some, else new.
  std::unique_ptr<Scratch> take();
  // Returns buffers to the pool (freed when every slot is full).
  void give_back(std::unique_ptr<Scratch> scratch);

 private:
  std::array<std::atomic<Scratch*>, 64> slots_{};
};

// Buffers taken from a pool for the lifetime of the lease.
class ScratchLease {
 public:
  explicit ScratchLease(ScratchPool& pool) : pool_(pool), scratch_(pool.take()) {}
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() { pool_.give_back(std::move(scratch_)); }
  Scratch& get() { return *scratch_; }

 private:
  ScratchPool& pool_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace tokenizer
