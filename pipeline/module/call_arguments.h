// Argument binding for the methods of runeforge._native, which all take the
// vectorcall convention (METH_FASTCALL | METH_KEYWORDS): positional values,
// then keyword values named by a tuple. Binding is a loop over a few names,
// far cheaper per call than building an argument tuple and dict.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct Signature {
  const char* function;                      // as messages show it, e.g. "encode"
  std::span<const char* const> parameters;   // every parameter in order, by its keyword name
  std::size_t positional;                    // the leading parameters that may be given by position
  std::size_t required;                      // the leading parameters that must be given
};

// bind_arguments for a call with keywords or a wrong count of positional
// values.
bool bind_keyword_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            std::span<PyObject*> bound);

// Binds a call's arguments to `signature`: `bound[i]` receives the value of
// parameter i (borrowed) or nullptr when it was not given. `bound` has one
// slot per parameter. False with TypeError set, naming the parameter, for
// too many positional values, an unknown or repeated keyword, or a missing
// required parameter. Inline for the commonest call, positional values
// alone (`encode(text)` on every line of a corpus).
inline bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           std::span<PyObject*> bound) {
  const auto given = static_cast<std::size_t>(nargs);
  if (kwnames != nullptr || given < signature.required || given > signature.positional) {
    return bind_keyword_arguments(signature, args, nargs, kwnames, bound);
  }
  for (std::size_t i = 0; i < bound.size(); ++i) bound[i] = i < given ? args[i] : nullptr;
  return true;
}

// How a str without a UTF-8 form (one holding a lone surrogate) is refused:
// with the interpreter's UnicodeEncodeError, or, as the reference refuses a
// text to encode, with a TypeError whose cause is that UnicodeEncodeError.
enum class Surrogates { EncodeError, TypeError };

// The UTF-8 text of a `str` (subclasses accepted), borrowed from `value` and
// valid while it lives. Nothing when `value` is no str (no exception set)
// or has no UTF-8 form (UnicodeEncodeError set).
inline std::optional<std::string_view> str_utf8(PyObject* value) {
  if (!PyUnicode_CheckExact(value) && !PyUnicode_Check(value)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &size);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(size));
}

// Raises what str_utf8 refusing `value` means for argument `parameter` of
// `function`: TypeError naming both for a value that is no str; for a lone
// surrogate, the pending UnicodeEncodeError as `surrogates` says.
std::nullopt_t refuse_text(PyObject* value, const char* function, const char* parameter, Surrogates surrogates);

// str_utf8 of an argument, refused by refuse_text.
inline std::optional<std::string_view> text_argument(PyObject* value, const char* function, const char* parameter,
                                                     Surrogates surrogates) {
  if (const std::optional<std::string_view> text = str_utf8(value)) return text;
  return refuse_text(value, function, parameter, surrogates);
}

// Raises TypeError for a flag that is neither True nor False; nothing.
std::nullopt_t refuse_flag(PyObject* value, const char* function, const char* parameter);

// `value` as a bool, or `fallback` when it is nullptr (not given). Only True
// and False are taken, as the peer's bindings take them: anything else is a
// TypeError, so that a misplaced argument is not read as a flag.
inline std::optional<bool> flag_argument(PyObject* value, bool fallback, const char* function,
                                         const char* parameter) {
  if (value == nullptr) return fallback;
  if (value == Py_True) return true;
  if (value == Py_False) return false;
  return refuse_flag(value, function, parameter);
}

// A thread count: nullptr or None give 0 (the machine's cores); an int of at
// least 1 is taken as it is (capped at 4096). TypeError for another type,
// ValueError for an int below 1.
std::optional<unsigned> thread_count_argument(PyObject* value, const char* function);

// A token id: an int (or an object with __index__) from 0 to 2**32 - 1.
// TypeError for another type, OverflowError outside that range.
std::optional<std::uint32_t> id_argument(PyObject* value);
