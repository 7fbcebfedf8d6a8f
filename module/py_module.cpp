// Module initialisation of _runeforge: single-phase, one interpreter per
// process, the module and the PyTokenizer type made once and kept until the
// process ends.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "module/module_state.h"
#include "module/py_tokenizer.h"
#include "module/raise_error.h"

namespace {

constexpr std::int64_t kNoInterpreter = -1;

// The process-wide state: who imported us first, and what that import made.
std::atomic<std::int64_t> owning_interpreter{kNoInterpreter};
PyObject* module_object = nullptr;
PyTypeObject* tokenizer_type = nullptr;

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_runeforge", "", sizeof(ModuleState), nullptr, nullptr, nullptr, nullptr,
    free_module_state,
};

// Records the calling interpreter as the owner on first import. The type
// and the module object are shared by the whole process, which is only sound
// within one interpreter, so any other interpreter is refused.
bool claim_interpreter() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) {
    propagate_pending_error();
    return false;
  }
  std::int64_t expected = kNoInterpreter;
  if (owning_interpreter.compare_exchange_strong(expected, id) || expected == id) return true;
  PyErr_SetString(PyExc_ImportError, "the _runeforge module does not support sub-interpreters");
  return false;
}

PyTypeObject* get_tokenizer_type(PyObject* module) {
  if (tokenizer_type == nullptr) tokenizer_type = create_tokenizer_type(module);
  return tokenizer_type;
}

// The module's __all__ (a new reference), made empty when it is missing.
PyObject* module_all(PyObject* module) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return all;
  PyErr_Clear();
  all = PyList_New(0);
  if (all != nullptr && PyObject_SetAttrString(module, "__all__", all) < 0) Py_CLEAR(all);
  return all;
}

bool append_name(PyObject* list, const char* name) {
  PyObject* item = PyUnicode_FromString(name);
  if (item == nullptr) return false;
  const int status = PyList_Append(list, item);
  Py_DECREF(item);
  return status == 0;
}

bool run_module_body(PyObject* module) {
  PyTypeObject* type = get_tokenizer_type(module);
  if (type == nullptr) return false;
  PyObject* all = module_all(module);
  if (all == nullptr) return false;
  const bool listed = append_name(all, "PyTokenizer");
  Py_DECREF(all);
  return listed && PyObject_SetAttrString(module, "PyTokenizer", reinterpret_cast<PyObject*>(type)) == 0;
}

PyObject* initialise_module() {
  if (!claim_interpreter()) return nullptr;
  if (module_object != nullptr) return Py_NewRef(module_object);
  PyObject* module = PyModule_Create2(&module_definition, PYTHON_ABI_VERSION);
  if (module == nullptr) return nullptr;
  build_module_state(module);
  if (!run_module_body(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  module_object = module;
  return Py_NewRef(module);
}

}  // namespace

PyMODINIT_FUNC PyInit__runeforge() {
  return guard_allocation(initialise_module);
}
