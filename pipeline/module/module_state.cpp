/*
 * Looks up the module's state from a type and caches the last readied thread's id there; a failed
 * probe leaves it unchanged.
 */
#include "pipeline/module/module_state.h"

#include "module/exception_state.h"

ModuleState* state_of(PyTypeObject* type) {
  return static_cast<ModuleState*>(PyModule_GetState(PyType_GetModule(type)));
}

bool ready_thread(ModuleState& state) noexcept {
  const std::uint64_t thread = PyThreadState_GetID(PyThreadState_Get());
  if (thread == state.ready_thread) return true;
  if (!ready_exception_state()) return false;
  state.ready_thread = thread;
  return true;
}
