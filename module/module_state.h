// What the _runeforge module object holds, reached by the methods through
// their own type rather than through globals.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module/exception_state.h"

struct ModuleState {
  ExceptionRuntime exception_runtime;
};

// Builds the state in the zeroed block of a module just created with
// m_size sizeof(ModuleState); cannot fail, so call it before anything can.
void build_module_state(PyObject* module) noexcept;

// The module's m_free: ends what build_module_state built.
void free_module_state(void* module) noexcept;

// The state of the module that created `type` (the PyTokenizer type, which
// cannot be subclassed, so every method's own type has one).
const ModuleState& state_of(PyTypeObject* type) noexcept;
