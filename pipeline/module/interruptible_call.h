// Long calls into the pipeline without the interpreter lock, answering
// Ctrl-C within a fraction of a second.
//
// Python runs a signal's handler only in the main thread, between bytecodes
// or when C code calls PyErr_CheckSignals with the lock held. So the work
// runs on a helper thread while the calling thread, without the lock, wakes
// every 50 ms, takes the lock and runs the handlers; when one raises (Ctrl-C
// raises KeyboardInterrupt), the stop flag tells the work to give up, the
// work is awaited (the pipeline checks the flag every few milliseconds) and
// the handler's exception is what the call raises. A short call is cheaper
// than starting a thread and is run in place, holding the lock: it cannot
// keep a signal waiting long.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "module/error_chain.h"

// Runs `work()` without the lock (it must not touch Python objects) and
// returns its result with the lock held again, also when it throws.
template <class Work>
auto without_lock(Work&& work) -> decltype(work()) {
  struct Relock {
    PyThreadState* state;
    ~Relock() { PyEval_RestoreThread(state); }
  } relock{PyEval_SaveThread()};
  return work();
}

// Work of at least this many bytes of text goes to a helper thread.
inline constexpr std::size_t kLongCallBytes = 32 * 1024;

using StoppableWork = std::function<runeforge::Status(const std::atomic<bool>&)>;

// Runs `work` on a helper thread, as described above. Called with the lock
// held; returns with it held. The work's status, or nothing with an
// exception set: the signal handler's, MemoryError, or RuntimeError when no
// thread could be started. std::bad_alloc from the work is rethrown here.
std::optional<runeforge::Status> run_on_helper_thread(const StoppableWork& work);

// Runs `work(stop)`, which must not touch Python objects, for `text_bytes`
// of text: in place when short (never stopped), else on a helper thread.
template <class Work>
std::optional<runeforge::Status> run_interruptible(std::size_t text_bytes, Work&& work) {
  if (text_bytes >= kLongCallBytes) return run_on_helper_thread(work);
  const std::atomic<bool> never{false};
  return work(never);
}
