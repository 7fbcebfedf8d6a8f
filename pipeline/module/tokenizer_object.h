// runeforge.Tokenizer: a final heap type whose instances own one loaded,
// immutable tokenizer::Tokenizer, shared by every thread that calls it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Creates the type in `module` (a new reference, or null with an exception
// set). Instances come from the class methods from_file and from_str only.
PyTypeObject* create_tokenizer_type(PyObject* module);
