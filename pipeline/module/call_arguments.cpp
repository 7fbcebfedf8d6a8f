/*
 * Holds the slower and failing paths of argument handling: binding calls that use keywords or have
 * a wrong positional count, raising errors for refused values, and converting thread counts and
 * token ids. Binding fills the positional slots first, then the keywords, then looks for required
 * slots still empty. Failures return false or nothing with a Python exception pending, which the
 * caller must pass on.
 */
#include "pipeline/module/call_arguments.h"

#include <limits>

namespace {

// The position of `keyword` among the parameters, or the count of
// parameters when no parameter has that name.
std::size_t parameter_index(const Signature& signature, PyObject* keyword) {
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, signature.parameters[i]) == 0) return i;
  }
  return signature.parameters.size();
}

bool bind_keywords(const Signature& signature, PyObject* const* values, PyObject* kwnames,
                   std::span<PyObject*> bound) {
  const Py_ssize_t count = PyTuple_Size(kwnames);
  for (Py_ssize_t k = 0; k < count; ++k) {
    PyObject* keyword = PyTuple_GetItem(kwnames, k);
    if (keyword == nullptr) return false;
    const std::size_t i = parameter_index(signature, keyword);
    if (i == signature.parameters.size()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", signature.function, keyword);
      return false;
    }
    // A filled slot means the parameter was already given, by position or by an earlier keyword.
    // This relies on the caller having set the unused slots to nullptr.
    if (bound[i] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", signature.function,
                   signature.parameters[i]);
      return false;
    }
    bound[i] = values[k];
  }
  return true;
}

// "must be X, not Y" with Y the value's type name.
void raise_wrong_type(PyObject* value, const char* function, const char* parameter, const char* expected) {
  PyObject* type_name = PyType_GetName(Py_TYPE(value));
  // The failed name lookup has set its own exception, which stays pending in place of the
  // TypeError.
  if (type_name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %U", function, parameter, expected, type_name);
  Py_DECREF(type_name);
}

}  // namespace

bool bind_keyword_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            std::span<PyObject*> bound) {
  const std::size_t given = static_cast<std::size_t>(nargs);
  if (given > signature.positional) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zu positional arguments (%zd given)", signature.function,
                 signature.positional, nargs);
    return false;
  }
  for (std::size_t i = 0; i < bound.size(); ++i) bound[i] = i < given ? args[i] : nullptr;
  // Vectorcall places keyword values right after the positional ones: with `nargs` 1 and two
  // keywords, they are args[1] and args[2], in the order of `kwnames`.
  if (kwnames != nullptr && !bind_keywords(signature, args + nargs, kwnames, bound)) return false;
  // Checked last because a keyword may supply a required parameter.
  for (std::size_t i = 0; i < signature.required; ++i) {
    if (bound[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", signature.function,
                   signature.parameters[i]);
      return false;
    }
  }
  return true;
}

std::nullopt_t refuse_text(PyObject* value, const char* function, const char* parameter, Surrogates surrogates) {
  // With no exception pending, the value was no str at all; otherwise the conversion to UTF-8
  // failed.
  if (!PyErr_Occurred()) {
    raise_wrong_type(value, function, parameter, "str");
    return std::nullopt;
  }
  if (surrogates == Surrogates::EncodeError || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
  PyObject* type = nullptr;
  PyObject* cause = nullptr;
  PyObject* traceback = nullptr;
  // Takes the pending error out of the interpreter so that a new one can be raised. Normalizing
  // makes `cause` a real exception instance, which both the message and PyException_SetCause need.
  PyErr_Fetch(&type, &cause, &traceback);
  PyErr_NormalizeException(&type, &cause, &traceback);
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a str without lone surrogates (%S)", function,
               parameter, cause);
  PyObject* error_type = nullptr;
  PyObject* error = nullptr;
  PyObject* error_traceback = nullptr;
  // The new TypeError is fetched in turn to get at its instance, given its cause, and put back by
  // PyErr_Restore, which takes over the three references.
  PyErr_Fetch(&error_type, &error, &error_traceback);
  PyErr_NormalizeException(&error_type, &error, &error_traceback);
  if (traceback != nullptr) PyException_SetTraceback(cause, traceback);
  PyException_SetCause(error, cause);  // takes the reference
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr_Restore(error_type, error, error_traceback);
  return std::nullopt;
}

std::nullopt_t refuse_flag(PyObject* value, const char* function, const char* parameter) {
  raise_wrong_type(value, function, parameter, "bool");
  return std::nullopt;
}

std::optional<unsigned> thread_count_argument(PyObject* value, const char* function) {
  constexpr long kMaxThreads = 4096;
  if (value == nullptr || value == Py_None) return 0u;
  // bool is a subclass of int, so without the second test True would pass as one thread.
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    raise_wrong_type(value, function, "threads", "int or None");
    return std::nullopt;
  }
  int overflow = 0;
  const long count = PyLong_AsLongAndOverflow(value, &overflow);
  if (count == -1 && PyErr_Occurred() != nullptr) return std::nullopt;
  // An int too large for a long raises nothing but sets `overflow` to its sign. So -2**70 is
  // refused here, while 2**70 passes and is capped at 4096 below, as 5000 is.
  if (overflow < 0 || (overflow == 0 && count < 1)) {
    PyErr_Format(PyExc_ValueError, "%s() argument 'threads' must be at least 1 (or None for every core)", function);
    return std::nullopt;
  }
  return static_cast<unsigned>(overflow > 0 || count > kMaxThreads ? kMaxThreads : count);
}

std::optional<std::uint32_t> id_argument(PyObject* value) {
  PyObject* index = PyNumber_Index(value);
  if (index == nullptr) return std::nullopt;
  const unsigned long long id = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  // 2**64 - 1 converts to this same value without an error, so the pending exception decides; that
  // id then fails the range check below. A negative int does raise, and its message is replaced by
  // the one naming the id range.
  if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_Clear();
      PyErr_SetString(PyExc_OverflowError, "token id out of range 0..4294967295");
    }
    return std::nullopt;
  }
  if (id > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "token id out of range 0..4294967295");
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(id);
}
