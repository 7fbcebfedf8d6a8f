#include "module/exception_state.h"

#include <cstddef>
#include <cstdlib>
#include <exception>

namespace {

// Well above what the first access needs: the runtime's block, the thread's
// allocator cache and a larger slot vector of the C library.
constexpr std::size_t kProbeBytes = 4096;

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
