#include "vocab-ir/file_reader.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <unistd.h>

#include "module/messages.h"
#include "vocab-ir/file_descriptor.h"
#include "vocab-ir/io_uring_read.h"
#include "vocab-ir/utf8.h"

namespace vocab_ir {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;

// Reads until end of file whatever the metadata said: the file may have
// grown, and a single read call returns at most about 2 GiB. The buffer
// starts one byte above the expected size so the end is seen without a
// regrowth.
Result<std::string> read_to_end(int fd, std::uint64_t expected_size) {
  std::string buffer(expected_size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got == 0) break;
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      return ErrorChain::from_errno(errno);
    }
  }
  buffer.resize(filled);
  return buffer;
}

// The fast path's errors are dropped here on purpose: the plain read gives
// the same bytes, and only its failure is worth reporting.
Result<std::string> read_bytes(std::string_view path, FastPath fast_path) {
  if (fast_path == FastPath::Try) {
    auto fast = read_with_io_uring(path);
    if (fast.ok()) return fast;
  }
  auto plain = read_plain(path);
  if (!plain.ok()) {
    return std::move(plain).error().with_context(runeforge::format_message(runeforge::messages::kReadFailed, path));
  }
  return plain;
}

}  // namespace

Result<std::string> read_vocab_file(std::string_view path, FastPath fast_path) {
  RUNEFORGE_TRY(std::string bytes, read_bytes(path, fast_path));
  if (const auto invalid = find_invalid_utf8(bytes)) {
    return ErrorChain::from_utf8(*invalid).with_context(std::string(runeforge::messages::kNotUtf8));
  }
  return bytes;
}

// A size of 0 gives empty text without reading, as the fast path does, so
// both paths agree on files such as those under /proc that report 0.
Result<std::string> read_plain(std::string_view path) {
  RUNEFORGE_TRY(detail::UniqueFd file, detail::open_read_only(path));
  RUNEFORGE_TRY(std::uint64_t size, detail::fstat_size(file.get()));
  if (size == 0) return std::string();
  return read_to_end(file.get(), size);
}

}  // namespace vocab_ir
