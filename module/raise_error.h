// The one place where failures of the core become Python exceptions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <stdexcept>

#include "module/error_chain.h"
#include "module/exception_state.h"

// Raises `exception_class` with the rendered `error` as its single argument
// (so `args` has one element and nothing is chained as a cause), consuming
// the error. An interruption is not raised: the exception of the signal
// handler that stopped the work is already pending and stays. Returns null,
// for the entry point to return.
PyObject* raise_error(PyObject* exception_class, runeforge::ErrorChain error);

// Returns null with an exception pending: the interpreter's own when a C API
// call that failed set one, otherwise the SystemError the interpreter raises
// when asked for an exception that is not there.
PyObject* propagate_pending_error();

// Runs an entry point's body on a thread ready to throw (see
// exception_state.h); exhausted memory inside the core arrives as
// std::bad_alloc, or as std::length_error for a size no container can hold,
// and leaves as MemoryError. The core changes no existing instance before it
// can fail, so every instance stays intact.
template <class Body>
PyObject* catch_allocation(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::length_error&) {
    return PyErr_NoMemory();
  }
}

// catch_allocation, the thread made ready to throw first.
template <class Body>
PyObject* guard_allocation(Body&& body) noexcept {
  if (!ready_exception_state()) return PyErr_NoMemory();
  return catch_allocation(body);
}

// guard_allocation, asking `runtime` first whether the thread is ready.
template <class Body>
PyObject* guard_allocation(const ExceptionRuntime& runtime, Body&& body) noexcept {
  if (!ready_exception_state(runtime)) return PyErr_NoMemory();
  return catch_allocation(body);
}
