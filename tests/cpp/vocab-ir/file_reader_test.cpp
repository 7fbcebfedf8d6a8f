// The file reader through both read paths: every case runs once with the
// io_uring fast path tried first and once with it forced to fail.
#include "vocab-ir/file_reader.h"
#include "vocab-ir/io_uring_read.h"

#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reference/utf8_reference.h"

namespace {

using runeforge::ErrorChain;
using runeforge::ErrorShape;
using runeforge::Facility;
using vocab_ir::FastPath;
using namespace std::string_literals;

// sysfs files report a size of one page but hold less, so a single read of
// the reported size comes back short.
constexpr const char* kShortReadFile = "/sys/devices/system/cpu/online";

// Asks the kernel for a small ring to learn whether the fast path can work here at all. A negative
// result covers a kernel without the call as well as one that forbids it. The probe closes its
// descriptor again, so it leaves nothing open.
bool io_uring_available() {
  // The parameters must start zeroed, because the kernel reads them as input and refuses reserved
  // fields that are set.
  io_uring_params params{};
  const long fd = ::syscall(425, 8, &params);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

// Reads to the end of the stream without asking for the size, which makes it a yardstick for files
// whose metadata is misleading. A file that can't be opened gives an empty string, and the tests
// then skip.
std::string read_reference(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The result 0 stands for a failed stat as well as for a reported size of 0.
std::uint64_t metadata_size(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// A fresh directory per test for the files it writes.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "file_reader_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer. The member dir_ is set only after this succeeds.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // An empty dir_ means that SetUp failed or skipped before a directory existed, so there is
    // nothing to remove. The error code overload reports trouble without throwing out of TearDown.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

class FileReaderTest : public TempDirTest, public ::testing::WithParamInterface<FastPath> {
 protected:
  auto read(const std::string& path) const { return vocab_ir::read_vocab_file(path, GetParam()); }
};

struct TextCase {
  // Also used as the file name in the test directory, so it must be unique and hold no slash.
  const char* name;
  std::string bytes;
};

std::vector<TextCase> text_cases() {
  std::mt19937 rng(7);
  return {
      {"empty", ""},
      {"json", R"({"model": {"type": "BPE"}})"},
      {"multibyte", "h\xC3\xA9llo \xE2\x86\x92 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\x89"},
      {"byte_order_mark_kept", "\xEF\xBB\xBF{}"},
      {"six_megabytes", utf8_reference::random_text(rng, 1'500'000, false)},
  };
}

TEST_P(FileReaderTest, ReadsTextExactly) {
  for (const TextCase& c : text_cases()) {
    const auto text = read(write(c.name, c.bytes));
    ASSERT_TRUE(text.ok()) << c.name << ": " << text.error().render();
    // Compared inside EXPECT_TRUE so that a mismatch prints the length and not megabytes of text.
    EXPECT_TRUE(text.value() == c.bytes) << c.name << ": " << text.value().size() << " bytes read";
  }
}

TEST_P(FileReaderTest, ReportsFilesThatCannotBeRead) {
  write("present", "{}");
  // A file that reports size 0 is read as empty text, so the directory has to report more for this
  // case to rest on a failing read.
  write("inside_dir", "keeps the directory's size above 0");
  ASSERT_GT(metadata_size(dir_), 0u) << "the test directory must report a size";
  const struct {
    const char* name;
    std::string path;
    int os_errno;
  } cases[] = {
      {"missing", dir_ + "/missing.json", ENOENT},
      {"empty_path", "", ENOENT},
      {"directory", dir_, EISDIR},
      // Cut at the NUL, the path would name the file "present".
      {"nul_in_path", dir_ + "/present\0.json"s, EINVAL},
  };
  for (const auto& c : cases) {
    const auto text = read(c.path);
    ASSERT_FALSE(text.ok()) << c.name;
    // The outer error names only the path, with an embedded NUL kept in it. The cause sits one
    // level lower, where the errno is checked.
    EXPECT_EQ(text.error().render(), "failed to read file `" + c.path + "`") << c.name;
    EXPECT_EQ(text.error().shape(), ErrorShape::Context) << c.name;
    EXPECT_EQ(text.error().lower()->os_errno, c.os_errno) << c.name;
  }
}

TEST_P(FileReaderTest, RejectsInvalidUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    // Index of the first byte of the sequence that can't be decoded, not of the byte where
    // decoding gave up: "ab" followed by two bytes of a three-byte character gives 2.
    std::size_t offset;
  } cases[] = {
      {"overlong_two_bytes", "a\xC0\xAF", 1},
      {"overlong_three_bytes", "\xE0\x80\xAF", 0},
      {"overlong_four_bytes", "\xF0\x80\x80\xAF", 0},
      {"surrogate", "ok \xED\xA0\x80", 3},
      {"above_10ffff", "\xF4\x90\x80\x80", 0},
      {"truncated_at_end", "ab\xE2\x82", 2},
      {"truncated_before_ascii", "\xE2\x82x", 0},
      {"stray_continuation", "\xC3\xA9\x80", 2},
      {"after_ascii_words", "abcdefghijklmnop\xFF", 16},
  };
  for (const auto& c : cases) {
    const auto text = read(write(c.name, c.bytes));
    ASSERT_FALSE(text.ok()) << c.name;
    EXPECT_EQ(text.error().render(), "vocab file is not valid UTF-8") << c.name;
    ASSERT_NE(text.error().lower(), nullptr) << c.name;
    EXPECT_EQ(text.error().lower()->facility, Facility::Utf8) << c.name;
    // The expected text is made from the offset by the same function, so the test pins the
    // position without repeating the wording.
    EXPECT_EQ(text.error().lower()->description, ErrorChain::from_utf8(c.offset).render()) << c.name;
  }
}

TEST_P(FileReaderTest, ZeroSizeInMetadataGivesEmptyText) {
  const std::string path = "/proc/self/status";
  if (metadata_size(path) != 0 || read_reference(path).empty()) {
    GTEST_SKIP() << path << " does not report size 0 for its content";
  }
  const auto text = read(path);
  ASSERT_TRUE(text.ok()) << text.error().render();
  // The reader takes a reported size of 0 at its word, although the file has content, as the check
  // above made sure.
  EXPECT_EQ(text.value(), "");
}

// ShortReadFails shows that the fast path refuses this file, so with FastPath::Try the text has to
// come from the fallback, and the caller must see no trace of the first attempt.
TEST_P(FileReaderTest, ReadShorterThanMetadataGivesWholeFile) {
  const std::string expected = read_reference(kShortReadFile);
  if (expected.empty() || metadata_size(kShortReadFile) <= expected.size()) {
    GTEST_SKIP() << kShortReadFile << " does not report more than it holds";
  }
  const auto text = read(kShortReadFile);
  ASSERT_TRUE(text.ok()) << text.error().render();
  EXPECT_EQ(text.value(), expected);
}

// Listing /proc/self/fd opens a descriptor that is itself counted. Both counts include it, so it
// cancels out.
std::size_t count_entries(const char* dir) {
  const std::filesystem::directory_iterator entries(dir);
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Ring mappings only: the allocator (and a sanitizer's) maps and unmaps
// memory of its own at will, which would make a count of all lines flaky.
std::size_t count_ring_mappings() {
  std::ifstream in("/proc/self/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.find("[io_uring]") != std::string::npos;
  return lines;
}

TEST_P(FileReaderTest, LeavesNoDescriptorOrMapping) {
  // The paths end in different ways: full reads, invalid text, a failed open, a failed read, a
  // refused path, a short read and an empty file. Cleanup is thereby checked on the early exits
  // too.
  const std::vector<std::string> paths = {
      write("valid", "{\"a\": 1}"), write("invalid", "\xFF"), dir_ + "/missing", dir_,
      dir_ + "/valid\0"s, kShortReadFile, write("empty", ""),
  };
  const auto read_all = [&] {
    for (const std::string& path : paths) {
      (void)read(path);
      (void)vocab_ir::read_with_io_uring(path);
    }
  };
  // One pass goes before the counting, so that anything set up once and kept does not look like a
  // leak. After that, a single descriptor lost per pass would show up as 100 more.
  read_all();
  const std::size_t fds = count_entries("/proc/self/fd");
  const std::size_t maps = count_ring_mappings();
  for (int round = 0; round < 100; ++round) read_all();
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
  EXPECT_EQ(count_ring_mappings(), maps);
}

// The result becomes the end of the test name, where GoogleTest accepts only letters, digits and
// underscores.
std::string path_name(const ::testing::TestParamInfo<FastPath>& info) {
  return info.param == FastPath::Try ? "IoUringFirst" : "PlainOnly";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, FileReaderTest, ::testing::Values(FastPath::Try, FastPath::Fail), path_name);

// The fast path on its own, where a fallback cannot hide its faults.
class IoUringReadTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The skip returns before a directory is made, and TearDown copes with the empty dir_.
    if (!io_uring_available()) GTEST_SKIP() << "io_uring_setup fails on this kernel";
    TempDirTest::SetUp();
  }
};

TEST_F(IoUringReadTest, ReadsTheSameBytes) {
  for (const TextCase& c : text_cases()) {
    const auto bytes = vocab_ir::read_with_io_uring(write(c.name, c.bytes));
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.error().render();
    EXPECT_TRUE(bytes.value() == c.bytes) << c.name << ": " << bytes.value().size() << " bytes read";
  }
}

TEST_F(IoUringReadTest, DirectoryFailsWithTheReadResult) {
  write("inside_dir", "keeps the directory's size above 0");
  ASSERT_GT(metadata_size(dir_), 0u) << "the test directory must report a size";
  const auto bytes = vocab_ir::read_with_io_uring(dir_);
  ASSERT_FALSE(bytes.ok());
  // Opening a directory for reading works and only the read fails. The ring reports that as a
  // negative errno, and -21 is EISDIR on Linux.
  EXPECT_EQ(bytes.error().render(), "io_uring read error code -21");
}

TEST_F(IoUringReadTest, ShortReadFails) {
  const std::string expected = read_reference(kShortReadFile);
  if (expected.empty() || metadata_size(kShortReadFile) <= expected.size()) {
    GTEST_SKIP() << kShortReadFile << " does not report more than it holds";
  }
  const auto bytes = vocab_ir::read_with_io_uring(kShortReadFile);
  ASSERT_FALSE(bytes.ok());
  // The message gives the bytes that did arrive, which is the true content length and not the size
  // from the metadata.
  EXPECT_EQ(bytes.error().render(), "io_uring short read of " + std::to_string(expected.size()) + " bytes");
}

}  // namespace
