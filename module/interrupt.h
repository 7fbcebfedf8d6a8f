// Stopping long work of the core when the host asks (a pending signal).
//
// The core cannot see the host (the Python glue), so the host hands in a
// check, and the core's long loops count their work and ask it every few
// milliseconds' worth at most. A stop travels up the call chain as an
// ordinary error value (interrupted_error), which the host recognises and
// replaces with its own reason: the exception that the signal's handler
// raised. Asking costs a call through a pointer, so counting in budgets
// keeps it off every step of the hot loops. Plain C++, like the error value.
#pragma once

#include <cstddef>

#include "module/error_chain.h"

namespace runeforge {

class Interrupt {
 public:
  // The host's check: true when the work must stop (the host keeps why).
  using Check = bool (*)(void* context);

  // Asks the host once per this many units of work. A unit is about one
  // trie step, a few nanoseconds, so checks come some tens of microseconds
  // apart on plain loops, and a few milliseconds apart where units are
  // charged for costlier steps.
  static constexpr std::size_t kBudget = std::size_t{1} << 14;

  // Never stops: work without a host (C++ tests, fuzz targets).
  Interrupt() = default;
  Interrupt(Check check, void* context) : check_(check), context_(context) {}
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // Counts `units` of work and asks the host when a budget is spent. True
  // when the work must stop, and from then on.
  bool charge(std::size_t units) {
    spent_ += units;
    return spent_ >= kBudget ? poll() : stopped_;
  }

  // Asks the host now, whatever the budget: at the end of a stage of work
  // that is not counted. True when the work must stop, and from then on.
  bool poll();

  // Whether the host has said to stop.
  bool stopped() const { return stopped_; }

 private:
  Check check_ = nullptr;
  void* context_ = nullptr;
  std::size_t spent_ = 0;
  bool stopped_ = false;
};

// charge() and poll() on an optional interrupt: none never stops.
inline bool charge(Interrupt* interrupt, std::size_t units) {
  return interrupt != nullptr && interrupt->charge(units);
}
inline bool poll(Interrupt* interrupt) { return interrupt != nullptr && interrupt->poll(); }

// Work counted in a local of a hot loop, which can stay in a register, and
// charged to an optional interrupt in batches: the loop pays an add and a
// compare per step. Up to a batch of units can go uncounted at the end of
// the tally's life, which the caller's own count covers.
class WorkTally {
 public:
  explicit WorkTally(Interrupt* interrupt) : interrupt_(interrupt) {}

  // True when the work must stop.
  bool add(std::size_t units) {
    tally_ += units;
    if (tally_ < kBatch) return false;
    const std::size_t batch = tally_;
    tally_ = 0;
    return charge(interrupt_, batch);
  }

 private:
  static constexpr std::size_t kBatch = 1024;
  Interrupt* interrupt_;
  std::size_t tally_ = 0;
};

// The error that reports a stop; ErrorChain::is_interrupt() tells it apart.
ErrorChain interrupted_error();

}  // namespace runeforge
