// Token ids between Python and C++: lists of ints out, any sequence of ints
// (or an integer buffer such as a numpy array or a UIntArray) in.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

// A new list of the ids as ints (ids are unsigned 32-bit, so ids of 2**31
// and above stay positive); null with an exception set.
PyObject* id_list(std::span<const std::uint32_t> ids);

// Appends the ids of `ids` to `out`: a one-dimensional C-contiguous buffer
// of integers is read in place; anything else is iterated, each item taken
// through __index__. False with an exception set: TypeError for an item
// that is no integer (or a value that is not iterable), OverflowError for a
// value outside 0..2**32 - 1.
bool read_ids(PyObject* ids, std::vector<std::uint32_t>& out);
