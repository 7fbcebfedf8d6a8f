// Readiness of the calling thread for the one C++ exception that may cross
// the core (allocation failure).
#pragma once

// Makes sure the calling thread's exception state exists, so that a later
// std::bad_alloc can be thrown and caught however little memory is left then.
// Returns false, having allocated nothing that stays, when not even that
// state can be had: the caller raises MemoryError without throwing.
//
// Why it is needed: the C++ runtime keeps each thread's exception state in
// its thread-local data, which the C library allocates on a thread's first
// access for a library loaded at run time (as this module and its runtime
// are). When that allocation fails, the C library ends the process
// ("cannot allocate memory for thread-local data", status 127) instead of
// reporting it, and the first throw of a thread is usually the very one that
// reports exhausted memory. Touching that state on entry, while memory is
// still there, makes it exist before the core starts allocating; a probe
// allocation just before tells whether the touch can succeed, since the
// block it needs (a few hundred bytes at most) is then carved from the probe
// just freed. Once a thread's state exists, the touch costs a function call.
bool ready_exception_state() noexcept;

// The library that holds the C++ runtime's exception state, open so that a
// thread can ask whether its thread-local block of that library exists yet.
// The probe above is a 4 KiB allocation and release, several times the cost
// of the question (the C library answers it from the thread's own table of
// blocks, allocating nothing), and a thread that has called in before always
// has the block. Holds nothing when the library cannot be found; every
// thread then takes the probe.
class ExceptionRuntime {
 public:
  ExceptionRuntime() noexcept;
  ~ExceptionRuntime();
  ExceptionRuntime(const ExceptionRuntime&) = delete;
  ExceptionRuntime& operator=(const ExceptionRuntime&) = delete;

  // True when the calling thread's block of the runtime's thread-local data
  // is allocated, so that its exception state is there to throw with. False
  // when it is not, or when the C library cannot tell (a thread whose table
  // of blocks is not yet brought up to date): ready_exception_state decides.
  bool thread_has_state() const noexcept;

 private:
  void* handle_ = nullptr;
};

// ready_exception_state, with the probe skipped for a thread that `runtime`
// finds already holding its exception state.
bool ready_exception_state(const ExceptionRuntime& runtime) noexcept;
