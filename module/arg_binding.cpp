/*
 * Turns a Python call's arguments into one borrowed UTF-8 view. The positional argument is taken
 * first, keywords are then merged into the same slot, and only the object left there is checked
 * for being a str. Each helper that fails leaves a Python exception set, so callers just return
 * their empty result and must not raise over it.
 */
#include "module/arg_binding.h"

namespace {

// Takes the keyword arguments into `*bound`, which already holds the
// positional argument if there was one. False with TypeError set on the
// first keyword that cannot be bound.
bool bind_keywords(PyObject* kwargs, const TextParameter& parameter, PyObject** bound) {
  // PyDict_Next keeps its place in position, which must start at 0, and hands out borrowed
  // references, so nothing here is released.
  Py_ssize_t position = 0;
  PyObject* keyword = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &position, &keyword, &value)) {
    if (!PyUnicode_Check(keyword)) {
      PyErr_Format(PyExc_TypeError, "%s keywords must be strings", parameter.function_name);
      return false;
    }
    if (PyUnicode_CompareWithASCIIString(keyword, parameter.name) != 0) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
                   parameter.function_name, keyword);
      return false;
    }
    // The slot is already filled when the argument was also given by position, as in f("a",
    // name="b").
    if (*bound != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                   parameter.function_name, parameter.name);
      return false;
    }
    *bound = value;
  }
  return true;
}

// The bound argument (borrowed), or null with TypeError set.
PyObject* bind_object(PyObject* args, PyObject* kwargs, const TextParameter& parameter) {
  const Py_ssize_t positional = PyTuple_Size(args);
  // A negative size means PyTuple_Size has already set an exception.
  if (positional < 0) return nullptr;
  if (positional > 1) {
    PyErr_Format(PyExc_TypeError, "%s takes 1 positional arguments but %zd were given",
                 parameter.function_name, positional);
    return nullptr;
  }
  PyObject* bound = positional == 1 ? PyTuple_GetItem(args, 0) : nullptr;
  if (kwargs != nullptr && !bind_keywords(kwargs, parameter, &bound)) return nullptr;
  if (bound == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s missing 1 required positional argument: '%s'",
                 parameter.function_name, parameter.name);
  }
  return bound;
}

void raise_not_a_string(PyObject* argument, const TextParameter& parameter) {
  PyObject* type_name = PyType_GetQualName(Py_TYPE(argument));
  // The failed name lookup has set its own exception, which stands in place of the TypeError.
  if (type_name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to 'PyString'",
               parameter.name, type_name);
  Py_DECREF(type_name);
}

}  // namespace

std::optional<std::string_view> bind_text_argument(PyObject* args, PyObject* kwargs,
                                                   const TextParameter& parameter) {
  PyObject* argument = bind_object(args, kwargs, parameter);
  if (argument == nullptr) return std::nullopt;
  if (!PyUnicode_Check(argument)) {
    raise_not_a_string(argument, parameter);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // The UTF-8 form is cached in the str object itself, which is why the view needs no copy. The
  // explicit size keeps text with embedded NULs whole.
  const char* text = PyUnicode_AsUTF8AndSize(argument, &size);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(size));
}
