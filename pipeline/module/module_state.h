// What runeforge._native keeps per module object: its types, which methods
// reach through their own type (PyType_GetModule) rather than through
// globals.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

struct ModuleState {
  PyTypeObject* uint_array_type;
  PyTypeObject* tokenizer_type;
  std::uint64_t ready_thread;  // the id of the thread state last readied to throw; 0: none
};

// The state of the module that created `type` (one of the module's own
// types, which cannot be subclassed).
ModuleState* state_of(PyTypeObject* type);

// ready_exception_state for the calling thread, which holds the lock, unless
// it is the thread last readied through `state`: the probe costs more than
// the rest of a short call, and a thread once readied stays so. Threads are
// told apart by their thread state's id, which the interpreter never reuses
// (an address or a pthread_t may be reused by a thread not yet readied).
// False when memory is exhausted.
bool ready_thread(ModuleState& state) noexcept;
