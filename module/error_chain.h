// The one error value of the core, and the Result type that carries it.
//
// An ErrorChain is either a plain message made by our own checks, a
// lower-level error of a facility below us (operating system, UTF-8
// validation, JSON decoding), or such an error wrapped in one context
// message. Rendering shows the outermost text only; the wrapped error is kept
// unchanged for C++ callers and tests but never shown.
//
// Plain C++: no Python, no exceptions. Allocation failure (std::bad_alloc) is
// the only exception that may cross the core; the Python boundary turns it
// into MemoryError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace runeforge {

// Host: the program the core runs in, which can ask it to stop
// (module/interrupt.h).
enum class Facility : unsigned char { OperatingSystem, Utf8, Json, Host };

// An error reported by a facility below the system, kept as that facility
// described it.
struct LowerLevelError {
  Facility facility;
  int os_errno = 0;         // OperatingSystem only
  std::string description;  // the facility's own text (strerror, byte offset, JSON position)
};

enum class ErrorShape : unsigned char { Message, Context, LowerLevel };

class [[nodiscard]] ErrorChain {
 public:
  // One-link chain from our own check.
  static ErrorChain from_message(std::string message);
  // One-link chain holding a facility's error as it is.
  static ErrorChain from_lower(LowerLevelError error);
  static ErrorChain from_errno(int os_errno);
  static ErrorChain from_utf8(std::size_t offset);
  // `description` is the JSON reader's text; line and column count from 1.
  static ErrorChain from_json(std::string_view description, std::size_t line, std::size_t column);

  // Wraps this lower-level error in one context message. Context is added
  // only directly around a lower-level error, so chains have at most two
  // links. Must be called on a LowerLevel chain.
  ErrorChain with_context(std::string message) &&;

  ErrorChain(ErrorChain&&) noexcept = default;
  ErrorChain& operator=(ErrorChain&&) noexcept = default;
  ErrorChain(const ErrorChain&) = delete;
  ErrorChain& operator=(const ErrorChain&) = delete;

  ErrorShape shape() const { return links_->shape; }
  // The display text of the outermost link, exactly as stored.
  std::string_view render() const;
  // The wrapped error of a Context chain, or the error itself of a
  // LowerLevel chain; nullptr for a Message chain.
  const LowerLevelError* lower() const;
  // Whether this reports that the host stopped the work (interrupted_error).
  bool is_interrupt() const {
    return links_->shape == ErrorShape::LowerLevel && links_->lower.facility == Facility::Host;
  }

 private:
  struct Links {
    ErrorShape shape;
    std::string message;    // Message and Context
    LowerLevelError lower;  // Context and LowerLevel
  };
  explicit ErrorChain(std::unique_ptr<Links> links) : links_(std::move(links)) {}
  std::unique_ptr<Links> links_;
};

// Replaces every "{}" of `pattern` with `arg`; our messages hold one.
// The argument is inserted byte for byte (NUL included).
std::string format_message(std::string_view pattern, std::string_view arg);

// Internal failure: a size past what the core's 32-bit indices can address.
// It is handled like exhausted memory: std::bad_alloc is the one exception
// that crosses the core, and the Python boundary raises it as MemoryError.
[[noreturn]] void fail_size_overflow();

// `value` as a 32-bit index, which must stay below `limit` (all ones is kept
// free as a marker by the arrays that hold indices).
inline std::uint32_t narrow_index(std::uint64_t value, std::uint32_t limit = 0xffffffffu) {
  if (value >= limit) fail_size_overflow();
  return static_cast<std::uint32_t>(value);
}

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(ErrorChain error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const ErrorChain& error() const& { return std::get<1>(state_); }
  ErrorChain&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, ErrorChain> state_;
};

// Success or the error of an operation without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(ErrorChain error) : error_(std::move(error)) {}
  static Status success() { return Status(); }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const ErrorChain& error() const& { return *error_; }
  ErrorChain&& error() && { return std::move(*error_); }

 private:
  std::optional<ErrorChain> error_;
};

}  // namespace runeforge

#define RUNEFORGE_CONCAT_INNER(a, b) a##b
#define RUNEFORGE_CONCAT(a, b) RUNEFORGE_CONCAT_INNER(a, b)

// RUNEFORGE_TRY(auto x, f()); declares x from f()'s value or returns its error.
#define RUNEFORGE_TRY(declaration, expression)                          \
  auto RUNEFORGE_CONCAT(runeforge_try_, __LINE__) = (expression);       \
  if (!RUNEFORGE_CONCAT(runeforge_try_, __LINE__).ok())                 \
    return std::move(RUNEFORGE_CONCAT(runeforge_try_, __LINE__)).error(); \
  declaration = std::move(RUNEFORGE_CONCAT(runeforge_try_, __LINE__)).value()

// RUNEFORGE_CHECK(f()); returns f()'s error when f() returns a failed Status.
#define RUNEFORGE_CHECK(expression)                                       \
  do {                                                                    \
    auto runeforge_status = (expression);                                 \
    if (!runeforge_status.ok()) return std::move(runeforge_status).error(); \
  } while (false)
