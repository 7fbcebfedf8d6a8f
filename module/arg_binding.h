// Binding of the one positional-or-keyword `str` parameter that each entry
// point of the module takes, with the TypeError messages Python code sees.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string_view>

struct TextParameter {
  const char* function_name;  // as messages show it, e.g. "PyTokenizer.encode()"
  const char* name;           // the parameter's name, also its keyword
};

// Binds the call's `args` (a tuple) and `kwargs` (a dict or null) to
// `parameter` and returns the UTF-8 text of the bound `str` (subclasses
// accepted), borrowed from the argument object and valid while the call's
// arguments live. Checks run in this order: positional count, keywords in
// the order given, missing argument, then the `str` type. Returns nothing
// with TypeError set on a binding error, or with the interpreter's
// UnicodeEncodeError when the string holds lone surrogates.
std::optional<std::string_view> bind_text_argument(PyObject* args, PyObject* kwargs,
                                                   const TextParameter& parameter);
