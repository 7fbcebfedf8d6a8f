#include "pipeline/module/interruptible_call.h"

#include <chrono>
#include <future>
#include <system_error>

#include "module/exception_state.h"

namespace {

constexpr std::chrono::milliseconds kSignalInterval{50};

// Waits for `done` without the lock, running the signal handlers every
// interval; sets `stop` when one raises and keeps its exception pending.
void await_with_signals(std::future<runeforge::Status>& done, std::atomic<bool>& stop) {
  bool raised = false;
  PyThreadState* state = PyEval_SaveThread();
  while (done.wait_for(kSignalInterval) != std::future_status::ready) {
    if (raised) continue;
    PyEval_RestoreThread(state);
    raised = PyErr_CheckSignals() < 0;
    state = PyEval_SaveThread();
    if (raised) stop.store(true, std::memory_order_relaxed);
  }
  PyEval_RestoreThread(state);
}

}  // namespace

std::optional<runeforge::Status> run_on_helper_thread(const StoppableWork& work) {
  std::atomic<bool> stop{false};
  std::future<runeforge::Status> done;
  bool no_memory = false;  // the helper thread could not even ready its exception state
  try {
    done = std::async(std::launch::async, [&] {
      if (!ready_exception_state()) {
        no_memory = true;
        return runeforge::Status();
      }
      return work(stop);
    });
  } catch (const std::system_error& error) {
    PyErr_Format(PyExc_RuntimeError, "cannot start a thread: %s", error.what());
    return std::nullopt;
  }
  await_with_signals(done, stop);
  runeforge::Status status = done.get();  // rethrows what the work threw
  if (stop.load(std::memory_order_relaxed)) return std::nullopt;
  if (no_memory) return PyErr_NoMemory(), std::nullopt;
  return status;
}
