// The two memory forms of base and check: the heap, always available, and
// huge-page mappings, which need pages reserved by root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/trie_test_support.h"
#include "trie-builder/huge_buffer.h"
#include "trie-builder/trie_builder.h"

namespace {

using trie_builder::BufferForm;
using trie_builder::HugeBuffer;

std::vector<std::uint32_t> counting(std::size_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 7u);
  return v;
}

bool holds(const HugeBuffer<std::uint32_t>& buffer, const std::vector<std::uint32_t>& expected) {
  return buffer.size() == expected.size() && std::equal(expected.begin(), expected.end(), buffer.data());
}

std::string meminfo_field(const std::string& key) {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      std::string value;
      fields >> value;
      return value;
    }
  }
  return "";
}

std::size_t free_huge_pages() {
  const std::string value = meminfo_field("HugePages_Free");
  return value.empty() ? 0 : std::stoul(value);
}

// The length of the mapping of /proc/self/maps that starts at `start`, or 0.
std::size_t mapped_length_at(const void* start) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    range >> std::hex >> begin >> dash >> end;
    if (begin == reinterpret_cast<std::uintptr_t>(start)) return end - begin;
  }
  return 0;
}

TEST(TrieHugeBuffer, HeapFormHoldsTheEntries) {
  const auto entries = counting(1000);
  HugeBuffer<std::uint32_t> buffer(entries);
  EXPECT_EQ(buffer.form(), BufferForm::Heap);
  EXPECT_EQ(buffer.mapping_length(), 0u);
  EXPECT_TRUE(holds(buffer, entries));

  HugeBuffer<std::uint32_t> moved(std::move(buffer));
  EXPECT_TRUE(holds(moved, entries));
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);

  HugeBuffer<std::uint32_t> assigned(counting(3));
  assigned = std::move(moved);
  EXPECT_TRUE(holds(assigned, entries));
  assigned.release();
  EXPECT_EQ(assigned.size(), 0u);
  EXPECT_EQ(assigned.data(), nullptr);
}

TEST(TrieHugeBuffer, EmptyArrayStaysOnTheHeap) {
  const HugeBuffer<std::int32_t> buffer = trie_builder::move_to_huge_pages(std::vector<std::int32_t>{});
  EXPECT_EQ(buffer.form(), BufferForm::Heap);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(TrieHugeBuffer, HugePageSizeComesFromMeminfo) {
  const std::string kib = meminfo_field("Hugepagesize");
  if (kib.empty()) GTEST_SKIP() << "/proc/meminfo has no Hugepagesize line on this system";
  EXPECT_EQ(trie_builder::huge_page_size(), std::stoul(kib) * 1024);
}

// A request for one page more than are free is refused when the system
// grants no surplus pages. Another process may grow the pool meanwhile and
// let the request through; then it is tried again.
TEST(TrieHugeBuffer, RefusedMappingKeepsTheHeapArray) {
  const std::size_t page = trie_builder::huge_page_size();
  if (page == 0) GTEST_SKIP() << "the huge page size is unknown on this system";
  std::ifstream overcommit("/proc/sys/vm/nr_overcommit_hugepages");
  std::size_t surplus = 0;
  if (overcommit >> surplus && surplus != 0) GTEST_SKIP() << "surplus huge pages may be granted on demand here";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::size_t pages = free_huge_pages() + 1;
    if (pages * page > (std::size_t{256} << 20)) GTEST_SKIP() << "too many huge pages are free to ask for more";
    const auto entries = counting(pages * page / 4);
    const HugeBuffer<std::uint32_t> buffer = trie_builder::move_to_huge_pages(entries);
    if (buffer.form() == BufferForm::Mapped) continue;
    EXPECT_TRUE(holds(buffer, entries));
    return;
  }
  GTEST_SKIP() << "the huge page pool kept growing while this ran (another process reserves pages)";
}

// Held around every read-modify-write of the pool size, by these tests and
// the Python ones (tests/python/test_resources.py takes the same file): two
// processes that read the same size and each write their own sum would
// leave one change behind for good. Closing the descriptor releases it.
class PoolSizeLock {
 public:
  PoolSizeLock() : fd_(open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~PoolSizeLock() {
    if (fd_ >= 0) close(fd_);
  }
  PoolSizeLock(const PoolSizeLock&) = delete;
  PoolSizeLock& operator=(const PoolSizeLock&) = delete;

 private:
  static constexpr const char* kLockPath = "/tmp/runeforge-nr-hugepages.lock";
  int fd_;
};

// Raises the system's huge page reservation by up to `extra` pages for its
// lifetime and takes back what the kernel granted afterwards. It adds and
// subtracts its own change rather than restoring a saved value, so a
// reservation that another process makes meanwhile is neither undone nor
// left behind.
class HugePageReservation {
 public:
  explicit HugePageReservation(std::size_t extra) {
    const PoolSizeLock lock;
    const std::optional<std::size_t> before = read_pool_size();
    written_ = before && write_pool_size(*before + extra);
    const std::optional<std::size_t> after = read_pool_size();
    if (written_ && after && *after > *before) added_ = *after - *before;
  }
  ~HugePageReservation() {
    if (added_ == 0) return;
    const PoolSizeLock lock;
    if (const std::optional<std::size_t> current = read_pool_size()) {
      write_pool_size(*current >= added_ ? *current - added_ : 0);
    }
  }
  HugePageReservation(const HugePageReservation&) = delete;
  HugePageReservation& operator=(const HugePageReservation&) = delete;

  bool written() const { return written_; }

 private:
  static std::optional<std::size_t> read_pool_size() {
    std::size_t size = 0;
    if (!(std::ifstream(kPath) >> size)) return std::nullopt;
    return size;
  }
  static bool write_pool_size(std::size_t size) {
    std::ofstream out(kPath);
    out << size << std::flush;
    return static_cast<bool>(out);
  }

  static constexpr const char* kPath = "/proc/sys/vm/nr_hugepages";
  std::size_t added_ = 0;
  bool written_ = false;
};

class TrieHugeBufferMapped : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = trie_builder::huge_page_size();
    if (page_ == 0) GTEST_SKIP() << "the huge page size is unknown on this system";
    reservation_ = std::make_unique<HugePageReservation>(kPages);
    if (!reservation_->written()) GTEST_SKIP() << "cannot write /proc/sys/vm/nr_hugepages (needs root)";
    if (free_huge_pages() < 2) GTEST_SKIP() << "fewer than two huge pages are free even after reserving " << kPages;
  }
  void TearDown() override { reservation_.reset(); }

  // The pool is system-wide: any other process that builds a trie meanwhile
  // takes pages from it. `attempt` (true when it got its mappings) is
  // therefore tried a few times; a run that never got them while the pool
  // stayed drained is skipped, since nothing here was at fault.
  template <class Attempt>
  bool mapped_within_a_few_tries(Attempt attempt) {
    for (int i = 0; i < 5; ++i) {
      if (attempt()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static constexpr std::size_t kPages = 16;
  std::size_t page_ = 0;
  std::unique_ptr<HugePageReservation> reservation_;
};

TEST_F(TrieHugeBufferMapped, MappingCoversWholePagesAndIsReturnedInFull) {
  const auto entries = counting(page_ / 4 + 1);  // one entry past a page: two pages
  HugeBuffer<std::uint32_t> buffer;
  if (!mapped_within_a_few_tries([&] {
        buffer = trie_builder::move_to_huge_pages(entries);
        return buffer.form() == BufferForm::Mapped;
      })) {
    if (free_huge_pages() < 2) GTEST_SKIP() << "other processes took the reserved huge pages";
    FAIL() << "no mapping although huge pages were free";
  }
  EXPECT_TRUE(holds(buffer, entries));
  EXPECT_EQ(buffer.mapping_length(), 2 * page_);
  const void* start = buffer.data();
  EXPECT_EQ(mapped_length_at(start), 2 * page_);

  HugeBuffer<std::uint32_t> moved(std::move(buffer));
  EXPECT_EQ(moved.form(), BufferForm::Mapped);
  EXPECT_EQ(buffer.form(), BufferForm::Heap);
  EXPECT_EQ(buffer.size(), 0u);
  buffer.release();
  EXPECT_EQ(mapped_length_at(start), 2 * page_) << "releasing the moved-from buffer must leave the mapping";

  moved.release();
  EXPECT_EQ(mapped_length_at(start), 0u);
  EXPECT_EQ(moved.size(), 0u);
}

TEST_F(TrieHugeBufferMapped, BuiltTrieMapsBaseAndCheckWithTheSameLayout) {
  std::mt19937 rng(17);
  const auto ir = trie_test::random_ir({500, "abcdef", 6, 0, vocab_ir::ModelKind::WordPiece}, rng);
  auto trie = std::make_unique<trie_builder::DoubleArrayTrie>();
  if (!mapped_within_a_few_tries([&] {
        *trie = trie_builder::build(ir);
        return trie->base.form() == BufferForm::Mapped && trie->check.form() == BufferForm::Mapped;
      })) {
    if (free_huge_pages() < 2) GTEST_SKIP() << "other processes took the reserved huge pages";
    FAIL() << "base and check were not both mapped although huge pages were free";
  }
  const void* base_start = trie->base.data();
  const void* check_start = trie->check.data();
  EXPECT_EQ(mapped_length_at(base_start), trie->base.mapping_length());
  EXPECT_EQ(mapped_length_at(check_start), trie->check.mapping_length());
  for (const std::string& fault : trie_test::layout_faults(*trie, ir)) ADD_FAILURE() << fault;
  trie.reset();
  EXPECT_EQ(mapped_length_at(base_start), 0u);
  EXPECT_EQ(mapped_length_at(check_start), 0u);
}

}  // namespace
