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
