// The pieces both read paths share: an owned file descriptor, opening a
// path for reading and the size from the descriptor's metadata.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "module/error_chain.h"

namespace vocab_ir::detail {

// Owns one descriptor and closes it once; -1 owns nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens `path` read-only and close-on-exec, retrying interrupted calls.
// Non-blocking, so that a FIFO without a writer cannot hang the caller (it
// reports size 0 and reads as empty text); regular files ignore the flag.
// A path holding a NUL byte fails with EINVAL instead of being opened cut
// short at the NUL. Errors: the operating-system error (lower-level shape).
runeforge::Result<UniqueFd> open_read_only(std::string_view path);

// The size fstat reports for `fd`, or the operating-system error (EOVERFLOW
// for a negative size).
runeforge::Result<std::uint64_t> fstat_size(int fd);

}  // namespace vocab_ir::detail
