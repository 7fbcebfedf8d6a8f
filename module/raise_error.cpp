#include "module/raise_error.h"

#include <string_view>

namespace {

// Messages quote paths, tokens and words byte for byte and may hold NUL, so
// the text is passed with its length, never as a C string. Text that is not
// UTF-8 keeps its stray bytes as lone surrogates (the file-system convention
// of os.fsdecode): the failure is still reported under its own class instead
// of turning into a decoding error.
PyObject* message_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

}  // namespace

PyObject* raise_error(PyObject* exception_class, runeforge::ErrorChain error) {
  if (error.is_interrupt()) return propagate_pending_error();
  PyObject* message = message_str(error.render());
  if (message == nullptr) return nullptr;
  PyErr_SetObject(exception_class, message);
  Py_DECREF(message);
  return nullptr;
}

PyObject* propagate_pending_error() {
  if (PyErr_Occurred() == nullptr) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  return nullptr;
}
