// The PyTokenizer class: a heap type whose instances own one walker::Tokenizer.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Creates the type "builtins.PyTokenizer" with default flags only (so it is
// final, has no __dict__ or __weakref__ and is not GC-tracked). Returns a
// new reference, or null with an exception set. Called once per process,
// with the module whose state (module/module_state.h) the methods reach.
PyTypeObject* create_tokenizer_type(PyObject* module);
