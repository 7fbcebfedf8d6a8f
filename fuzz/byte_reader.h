// ByteReader: takes structured values off the front of a fuzz input. Reading
// past the end yields zeros and empty strings, so every input decodes to
// something and small mutations change the decoded structure only locally.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // A length byte (modulo max_length + 1), then that many bytes.
  std::string_view bytes(std::size_t max_length) {
    const std::size_t wanted = byte() % (max_length + 1);  // before rest_.size(): byte() consumes
    const std::size_t length = std::min(wanted, rest_.size());
    const std::string_view taken = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return taken;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace fuzz
