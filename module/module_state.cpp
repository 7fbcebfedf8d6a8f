/*
 * Keeps a C++ object in memory the interpreter owns, hence placement new and an explicit
 * destructor call without delete.
 */
#include "module/module_state.h"

#include <new>

void build_module_state(PyObject* module) noexcept { new (PyModule_GetState(module)) ModuleState(); }

void free_module_state(void* module) noexcept {
  static_cast<ModuleState*>(PyModule_GetState(static_cast<PyObject*>(module)))->~ModuleState();
}

const ModuleState& state_of(PyTypeObject* type) noexcept {
  return *static_cast<const ModuleState*>(PyModule_GetState(PyType_GetModule(type)));
}
