#include "module/exception_state.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <exception>

namespace {

// Well above what the first access needs: the runtime's block, the thread's
// allocator cache and a larger slot vector of the C library.
constexpr std::size_t kProbeBytes = 4096;

// The library that defines the runtime's per-thread exception record:
// whichever shared object holds the function that returns it (the shared
// runtime, or this module itself when the runtime is linked in), opened
// again by its name without loading anything.
void* open_exception_runtime() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&abi::__cxa_get_globals), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace

bool ready_exception_state() noexcept {
  void* probe = std::malloc(kProbeBytes);
  if (probe == nullptr) return false;
  std::free(probe);
  // Reads the runtime's per-thread exception record, allocating it on the
  // thread's first call. The function is declared pure, so its result must
  // be kept for the call to stay.
  volatile int in_flight = std::uncaught_exceptions();
  (void)in_flight;
  return true;
}

ExceptionRuntime::ExceptionRuntime() noexcept : handle_(open_exception_runtime()) {}

ExceptionRuntime::~ExceptionRuntime() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool ExceptionRuntime::thread_has_state() const noexcept {
  if (handle_ == nullptr) return false;
  void* block = nullptr;
  return dlinfo(handle_, RTLD_DI_TLS_DATA, &block) == 0 && block != nullptr;
}

bool ready_exception_state(const ExceptionRuntime& runtime) noexcept {
  return runtime.thread_has_state() || ready_exception_state();
}
