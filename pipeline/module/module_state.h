// What runeforge._native keeps per module object: its types, which methods
// reach through their own type (PyType_GetModule) rather than through
// globals.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct ModuleState {
  PyTypeObject* uint_array_type;
  PyTypeObject* tokenizer_type;
};

// The state of the module that created `type` (one of the module's own
// types, which cannot be subclassed).
ModuleState* state_of(PyTypeObject* type);
