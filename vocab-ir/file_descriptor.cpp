#include "vocab-ir/file_descriptor.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vocab_ir::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    UniqueFd old(std::exchange(fd_, std::exchange(other.fd_, -1)));
  }
  return *this;
}

// close is not retried: on Linux the descriptor is gone even when it
// reports EINTR, and a retry could close a descriptor opened meanwhile.
UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

runeforge::Result<UniqueFd> open_read_only(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return runeforge::ErrorChain::from_errno(EINVAL);
  const std::string terminated(path);
  int fd;
  do {
    fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return runeforge::ErrorChain::from_errno(errno);
  return UniqueFd(fd);
}

runeforge::Result<std::uint64_t> fstat_size(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return runeforge::ErrorChain::from_errno(errno);
  if (status.st_size < 0) return runeforge::ErrorChain::from_errno(EOVERFLOW);
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace vocab_ir::detail
