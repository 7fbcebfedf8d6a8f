#include "pipeline/module/module_state.h"

ModuleState* state_of(PyTypeObject* type) {
  return static_cast<ModuleState*>(PyModule_GetState(PyType_GetModule(type)));
}
