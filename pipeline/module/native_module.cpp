// Module initialisation of runeforge._native: multi-phase, its types kept in
// the module's state, so nothing is global and each interpreter that
// imports it gets its own module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module/raise_error.h"
#include "pipeline/module/module_state.h"
#include "pipeline/module/tokenizer_object.h"
#include "pipeline/module/uint_array.h"

namespace {

ModuleState* module_state(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// A null `type` is a failed creation, its exception left for the caller to pass on.
bool add_type(PyObject* module, PyTypeObject* type) {
  return type != nullptr && PyModule_AddType(module, type) == 0;
}

int exec_module(PyObject* module) noexcept {
  PyObject* made = guard_allocation([module]() -> PyObject* {
    ModuleState* state = module_state(module);
    // Each type is stored before it is added, so the state owns it and clear_module can release it
    // if a later step fails.
    state->uint_array_type = create_uint_array_type(module);
    if (!add_type(module, state->uint_array_type)) return nullptr;
    state->tokenizer_type = create_tokenizer_type(module);
    if (!add_type(module, state->tokenizer_type)) return nullptr;
    // None only marks success, since null means failure here; it is dropped below.
    return Py_NewRef(Py_None);
  });
  if (made == nullptr) return -1;
  Py_DECREF(made);
  return 0;
}

// The tokenizer type refers to its module and the state refers back to the type, a cycle the
// collector can only see through these visits.
int traverse_module(PyObject* module, visitproc visit, void* arg) noexcept {
  ModuleState* state = module_state(module);
  Py_VISIT(state->uint_array_type);
  Py_VISIT(state->tokenizer_type);
  return 0;
}

// Py_CLEAR leaves null behind, so running again from free_module after the collector has cleared
// the module releases nothing twice.
int clear_module(PyObject* module) noexcept {
  ModuleState* state = module_state(module);
  Py_CLEAR(state->uint_array_type);
  Py_CLEAR(state->tokenizer_type);
  return 0;
}

void free_module(void* module) noexcept { clear_module(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// The interpreter allocates the state zeroed, so both types are null and no thread counts as
// readied until exec_module runs.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "runeforge._native",
    "The whole-file tokenizer pipeline; import it through the runeforge package.",
    sizeof(ModuleState),
    nullptr,
    module_slots,
    &traverse_module,
    &clear_module,
    &free_module,
};

}  // namespace

// Returns the definition, not a module: the import machinery creates the module and then runs
// exec_module.
PyMODINIT_FUNC PyInit__native() { return PyModuleDef_Init(&module_definition); }
