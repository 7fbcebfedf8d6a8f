#include "trie-builder/huge_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "vocab-ir/file_descriptor.h"

namespace trie_builder {

template <class T>
HugeBuffer<T>::HugeBuffer(std::vector<T> heap)
    : heap_(std::move(heap)), data_(heap_.data()), size_(heap_.size()) {}

// A moved std::vector keeps its buffer, so data_ stays valid for the Heap form.
template <class T>
HugeBuffer<T>::HugeBuffer(HugeBuffer&& other) noexcept
    : heap_(std::move(other.heap_)),
      mapping_(std::move(other.mapping_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

template <class T>
HugeBuffer<T>& HugeBuffer<T>::operator=(HugeBuffer&& other) noexcept {
  if (this == &other) return *this;
  release();
  heap_ = std::move(other.heap_);
  mapping_ = std::move(other.mapping_);
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

template <class T>
void HugeBuffer<T>::release() {
  mapping_.release();
  std::vector<T>().swap(heap_);
  data_ = nullptr;
  size_ = 0;
}

// Without a known huge page size the mapping's true length could not be
// recorded, so such a system keeps the heap array.
template <class T>
HugeBuffer<T> move_to_huge_pages(std::vector<T> entries, std::size_t page) {
  if (entries.empty() || page == 0) return HugeBuffer<T>(std::move(entries));
  const std::size_t bytes = entries.size() * sizeof(T);
  HugeMapping mapping = HugeMapping::map(bytes, page, HugePages::Reserved);
  if (!mapping.mapped()) return HugeBuffer<T>(std::move(entries));
  std::memcpy(mapping.data(), entries.data(), bytes);
  HugeBuffer<T> buffer;
  buffer.data_ = static_cast<const T*>(mapping.data());
  buffer.size_ = entries.size();
  buffer.mapping_ = std::move(mapping);
  return buffer;
}

template <class T>
HugeBuffer<T> move_to_huge_pages(std::vector<T> entries) {
  return move_to_huge_pages(std::move(entries), huge_page_size());
}

// Read with plain calls: the first file stream of a process sets up its
// locale machinery, which costs far more than the read itself.
std::size_t huge_page_size() {
  constexpr std::string_view kKey = "\nHugepagesize:";
  auto file = vocab_ir::detail::open_read_only("/proc/meminfo");
  if (!file.ok()) return 0;
  std::string text = "\n";  // so that the first line starts like every other
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(file.value().get(), chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  const std::size_t key = text.find(kKey);
  if (key == std::string::npos) return 0;
  const std::size_t line_end = std::min(text.find('\n', key + 1), text.size());
  const std::string_view line = std::string_view(text).substr(key + kKey.size(), line_end - key - kKey.size());
  const std::size_t digits = line.find_first_not_of(' ');
  if (digits == std::string_view::npos) return 0;
  std::size_t kib = 0;
  const auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), kib);
  if (error != std::errc() || std::string_view(end, line.data() + line.size()) != " kB") return 0;
  return kib * 1024;
}

template class HugeBuffer<std::int32_t>;
template class HugeBuffer<std::uint32_t>;
template HugeBuffer<std::int32_t> move_to_huge_pages(std::vector<std::int32_t>);
template HugeBuffer<std::uint32_t> move_to_huge_pages(std::vector<std::uint32_t>);
template HugeBuffer<std::int32_t> move_to_huge_pages(std::vector<std::int32_t>, std::size_t);
template HugeBuffer<std::uint32_t> move_to_huge_pages(std::vector<std::uint32_t>, std::size_t);

}  // namespace trie_builder
