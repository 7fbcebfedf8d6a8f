// UIntArray: a read-write, one-dimensional array of unsigned integers that
// Python sees through the buffer protocol (type code 'H', 'I' or 'Q', native
// byte order), so numpy.asarray, torch.frombuffer and memoryview take its
// ids without a copy and without one Python int per id.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Creates the type "runeforge.UIntArray" in `module` (a new reference, or
// null with an exception set). Instances are made only by the module.
PyTypeObject* create_uint_array_type(PyObject* module);

// A new instance of `type` (the type made above) owning `values`, which it
// takes over without copying; null with an exception set.
PyObject* make_uint_array(PyTypeObject* type, std::vector<std::uint32_t> values);
PyObject* make_uint_array(PyTypeObject* type, std::vector<std::uint64_t> values);
