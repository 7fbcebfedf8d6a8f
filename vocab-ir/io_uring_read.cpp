// The fast path of the file reader: the whole file in one io_uring read.
//
// One request: the buffer is allocated once at the size from the metadata and
// the kernel reads straight into it, so a single io_uring_enter both submits
// and waits, with no copy and no loop. The ring is private to the call (eight
// entries, pre-faulted) and is torn down before returning; we use the raw
// system calls and the kernel's own structures, so there is no library to
// depend on.
//
// Any failure here, including a read shorter than the file (a read returns
// at most about 2 GiB, and a file may change under us), is not reported: the
// caller falls back to plain reads until end of file, which give the whole
// text. Kernels without io_uring, or that forbid it, take that road too.
#include "vocab-ir/io_uring_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/io_uring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "vocab-ir/file_descriptor.h"

namespace vocab_ir {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

constexpr long kIoUringSetup = 425;
constexpr long kIoUringEnter = 426;
constexpr unsigned kRingEntries = 8;
constexpr std::uint64_t kMaxReadLength = 4294967295u;  // the entry's len is 32 bits
// Linux returns at most this much from one read; a larger file would come
// back short, so it goes straight to the plain read instead of being read twice.
constexpr std::uint64_t kLongestSingleRead = 0x7ffff000u;

// One shared mapping of the ring, unmapped over the length it was made with.
class Mapping {
 public:
  Mapping() = default;
  Mapping(void* address, std::size_t length) : address_(address), length_(length) {}
  Mapping(Mapping&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  Mapping& operator=(Mapping&& other) noexcept {
    std::swap(address_, other.address_);
    std::swap(length_, other.length_);
    return *this;
  }
  ~Mapping() {
    if (address_ != nullptr) ::munmap(address_, length_);
  }

  char* bytes() const { return static_cast<char*>(address_); }
  bool mapped() const { return address_ != nullptr; }

 private:
  void* address_ = nullptr;
  std::size_t length_ = 0;
};

// Members are destroyed in reverse order, which is the teardown order:
// submission ring (or the shared one), entry array, completion ring, then
// the ring descriptor.
struct Ring {
  detail::UniqueFd fd;
  io_uring_params params{};
  Mapping cq_ring;  // unmapped when the kernel shares one mapping (IORING_FEAT_SINGLE_MMAP)
  Mapping sqes;
  Mapping sq_ring;
};

std::uint32_t& ring_word(const Mapping& mapping, std::uint32_t offset) {
  return *reinterpret_cast<std::uint32_t*>(mapping.bytes() + offset);
}

const Mapping& completion_mapping(const Ring& ring) {
  return ring.cq_ring.mapped() ? ring.cq_ring : ring.sq_ring;
}

ErrorChain message_with(std::string_view pattern, std::int64_t value) {
  return ErrorChain::from_message(runeforge::format_message(pattern, std::to_string(value)));
}

ErrorChain setup_error(int os_errno) {
  return ErrorChain::from_errno(os_errno).with_context("setup io_uring ring");
}

// statx is the newer call; fstat serves where the kernel lacks it.
Result<std::uint64_t> file_size(int fd) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &status) == 0) return std::uint64_t{status.stx_size};
  if (errno != ENOSYS) return ErrorChain::from_errno(errno);
  return detail::fstat_size(fd);
}

Result<Mapping> map_ring(int ring_fd, std::size_t length, off_t offset) {
  void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_fd, offset);
  if (address == MAP_FAILED) return setup_error(errno);
  return Mapping(address, length);
}

Status map_rings(Ring& ring) {
  const io_uring_params& p = ring.params;
  const int fd = ring.fd.get();
  RUNEFORGE_TRY(ring.sqes, map_ring(fd, p.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES));
  const std::size_t sq_length = p.sq_off.array + p.sq_entries * sizeof(std::uint32_t);
  const std::size_t cq_length = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  if (p.features & IORING_FEAT_SINGLE_MMAP) {
    RUNEFORGE_TRY(ring.sq_ring, map_ring(fd, std::max(sq_length, cq_length), IORING_OFF_SQ_RING));
    return Status::success();
  }
  RUNEFORGE_TRY(ring.sq_ring, map_ring(fd, sq_length, IORING_OFF_SQ_RING));
  RUNEFORGE_TRY(ring.cq_ring, map_ring(fd, cq_length, IORING_OFF_CQ_RING));
  return Status::success();
}

// Identity index array: submission slot i holds entry i.
void fill_index_array(const Ring& ring) {
  const io_sqring_offsets& off = ring.params.sq_off;
  const std::uint32_t entries = ring_word(ring.sq_ring, off.ring_entries);
  auto* array = &ring_word(ring.sq_ring, off.array);
  for (std::uint32_t i = 0; i < entries; ++i) array[i] = i;
}

Result<Ring> set_up_ring() {
  Ring ring;
  const long fd = ::syscall(kIoUringSetup, kRingEntries, &ring.params);
  if (fd < 0) return setup_error(errno);
  ring.fd = detail::UniqueFd(static_cast<int>(fd));
  RUNEFORGE_CHECK(map_rings(ring));
  fill_index_array(ring);
  return ring;
}

io_uring_sqe read_entry(int file_fd, std::string& buffer) {
  io_uring_sqe entry{};
  entry.opcode = IORING_OP_READ;
  entry.fd = file_fd;
  entry.off = 0;
  entry.addr = reinterpret_cast<std::uintptr_t>(buffer.data());
  entry.len = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), kMaxReadLength));
  entry.user_data = 1;
  return entry;
}

// The entry is written before the tail moves; the release store publishes
// it to the kernel.
Status submit_read(const Ring& ring, int file_fd, std::string& buffer) {
  const io_sqring_offsets& off = ring.params.sq_off;
  std::atomic_ref<std::uint32_t> head(ring_word(ring.sq_ring, off.head));
  std::atomic_ref<std::uint32_t> tail(ring_word(ring.sq_ring, off.tail));
  const std::uint32_t old_tail = tail.load(std::memory_order_relaxed);
  if (old_tail - head.load(std::memory_order_acquire) == ring_word(ring.sq_ring, off.ring_entries)) {
    return ErrorChain::from_message("io_uring submission queue full");
  }
  auto* entries = reinterpret_cast<io_uring_sqe*>(ring.sqes.bytes());
  entries[old_tail & ring_word(ring.sq_ring, off.ring_mask)] = read_entry(file_fd, buffer);
  tail.store(old_tail + 1, std::memory_order_release);
  return Status::success();
}

long enter(const Ring& ring, std::uint32_t to_submit) {
  return ::syscall(kIoUringEnter, ring.fd.get(), to_submit, 1u, IORING_ENTER_GETEVENTS, nullptr, 128);
}

// Submits the pending entry and waits for one completion; returns how many
// entries the kernel took.
Result<std::uint32_t> submit_and_wait(const Ring& ring) {
  const io_sqring_offsets& off = ring.params.sq_off;
  const std::uint32_t pending = std::atomic_ref<std::uint32_t>(ring_word(ring.sq_ring, off.tail)).load() -
                                std::atomic_ref<std::uint32_t>(ring_word(ring.sq_ring, off.head)).load();
  const long submitted = enter(ring, pending);
  if (submitted < 0) return ErrorChain::from_errno(errno).with_context("io_uring submit_and_wait");
  return static_cast<std::uint32_t>(submitted);
}

bool completion_present(const Ring& ring) {
  const io_cqring_offsets& off = ring.params.cq_off;
  const Mapping& cq = completion_mapping(ring);
  return std::atomic_ref<std::uint32_t>(ring_word(cq, off.tail)).load(std::memory_order_acquire) !=
         std::atomic_ref<std::uint32_t>(ring_word(cq, off.head)).load(std::memory_order_relaxed);
}

// A signal can end the wait while the read is still in flight. Its buffer
// must not be released under the kernel, so wait for the completion before
// the teardown, whatever becomes of the call.
void await_in_flight_read(const Ring& ring) {
  while (!completion_present(ring)) {
    if (enter(ring, 0) < 0 && errno != EINTR) return;
  }
}

// Takes the one completion; the acquire load of the tail makes the entry
// and the data read into the buffer visible.
Result<std::int32_t> take_completion(const Ring& ring, std::uint32_t submitted) {
  if (!completion_present(ring)) {
    if (submitted > 0) await_in_flight_read(ring);
    return ErrorChain::from_message("io_uring completion queue empty");
  }
  const io_cqring_offsets& off = ring.params.cq_off;
  const Mapping& cq = completion_mapping(ring);
  std::atomic_ref<std::uint32_t> head(ring_word(cq, off.head));
  const std::uint32_t old_head = head.load(std::memory_order_relaxed);
  const auto* entries = reinterpret_cast<const io_uring_cqe*>(cq.bytes() + off.cqes);
  const std::int32_t result = entries[old_head & ring_word(cq, off.ring_mask)].res;
  head.store(old_head + 1, std::memory_order_release);
  if (result < 0) return message_with("io_uring read error code {}", result);
  return result;
}

// One read into `buffer` through a ring made and destroyed here. Anything
// short of the whole buffer fails, so the caller reads the file plainly.
Status read_through_ring(int file_fd, std::string& buffer) {
  RUNEFORGE_TRY(Ring ring, set_up_ring());
  RUNEFORGE_CHECK(submit_read(ring, file_fd, buffer));
  RUNEFORGE_TRY(std::uint32_t submitted, submit_and_wait(ring));
  RUNEFORGE_TRY(std::int32_t result, take_completion(ring, submitted));
  if (static_cast<std::uint64_t>(result) < buffer.size()) {
    return message_with("io_uring short read of {} bytes", result);
  }
  return Status::success();
}

}  // namespace

Result<std::string> read_with_io_uring(std::string_view path) {
  auto file = detail::open_read_only(path);
  if (!file.ok()) {
    return std::move(file).error().with_context(runeforge::format_message("open file `{}`", path));
  }
  RUNEFORGE_TRY(std::uint64_t size, file_size(file.value().get()));
  if (size == 0) return std::string();
  if (size > kLongestSingleRead) {
    return message_with("file of {} bytes too large for one io_uring read", static_cast<std::int64_t>(size));
  }
  std::string buffer(size, '\0');
  RUNEFORGE_CHECK(read_through_ring(file.value().get(), buffer));
  return buffer;
}

}  // namespace vocab_ir
