#include "pipeline/module/id_sequences.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "pipeline/module/call_arguments.h"

namespace {

void raise_out_of_range() { PyErr_SetString(PyExc_OverflowError, "token id out of range 0..4294967295"); }

template <class T>
bool append_buffer_items(const Py_buffer& view, std::vector<std::uint32_t>& out) {
  const std::size_t count = static_cast<std::size_t>(view.len) / sizeof(T);
  const char* bytes = static_cast<const char*>(view.buf);
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));  // buffers need not be aligned
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) return raise_out_of_range(), false;
    }
    if constexpr (sizeof(T) > 4) {
      if (static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max()) {
        return raise_out_of_range(), false;
      }
    }
    out.push_back(static_cast<std::uint32_t>(value));
  }
  return true;
}

// The integer type code of a native-order format ("I", "@I", "=I", "<I"
// on this little-endian platform), or 0 for any other format.
char integer_code(const char* format) {
  std::string_view code = format != nullptr ? format : "B";
  if (code.size() == 2 && (code[0] == '@' || code[0] == '=' || code[0] == '<')) code.remove_prefix(1);
  if (code.size() != 1 || std::string_view("bBhHiIlLqQnN").find(code[0]) == std::string_view::npos) return 0;
  return code[0];
}

// The buffer's items appended to `out`; nothing (no exception) when the
// buffer is not a flat array of integers, to be iterated instead.
std::optional<bool> read_integer_buffer(PyObject* object, std::vector<std::uint32_t>& out) {
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::optional<bool> read;
  if (view.ndim == 1) {
    switch (integer_code(view.format)) {
      case 'b': read = append_buffer_items<signed char>(view, out); break;
      case 'B': read = append_buffer_items<unsigned char>(view, out); break;
      case 'h': read = append_buffer_items<short>(view, out); break;
      case 'H': read = append_buffer_items<unsigned short>(view, out); break;
      case 'i': read = append_buffer_items<int>(view, out); break;
      case 'I': read = append_buffer_items<unsigned int>(view, out); break;
      case 'l': read = append_buffer_items<long>(view, out); break;
      case 'L': read = append_buffer_items<unsigned long>(view, out); break;
      case 'q': read = append_buffer_items<long long>(view, out); break;
      case 'Q': read = append_buffer_items<unsigned long long>(view, out); break;
      case 'n': read = append_buffer_items<Py_ssize_t>(view, out); break;
      case 'N': read = append_buffer_items<std::size_t>(view, out); break;
      default: break;
    }
  }
  PyBuffer_Release(&view);
  return read;
}

bool read_iterated(PyObject* ids, std::vector<std::uint32_t>& out) {
  PyObject* iterator = PyObject_GetIter(ids);
  if (iterator == nullptr) return false;
  if (PyList_Check(ids) || PyTuple_Check(ids)) out.reserve(out.size() + static_cast<std::size_t>(PyObject_Size(ids)));
  bool ok = true;
  while (PyObject* item = PyIter_Next(iterator)) {
    const std::optional<std::uint32_t> id = id_argument(item);
    Py_DECREF(item);
    if (!id) {
      ok = false;
      break;
    }
    out.push_back(*id);
  }
  Py_DECREF(iterator);
  return ok && PyErr_Occurred() == nullptr;
}

}  // namespace

IdInts::~IdInts() {
  for (PyObject* made : ints_) Py_XDECREF(made);
}

std::span<PyObject* const> IdInts::table() {
  if (ints_.empty()) ints_.assign(vocab_size_, nullptr);
  return ints_;
}

PyObject* IdInts::make(std::uint32_t id) {
  if (id >= ints_.size()) return PyLong_FromUnsignedLong(id);
  ints_[id] = PyLong_FromUnsignedLong(id);
  return ints_[id] != nullptr ? Py_NewRef(ints_[id]) : nullptr;
}

// The loop is bound by the reference count of each id's int, a write to an
// object that a long list's earlier ids have often pushed out of the cache:
// the int of the id a few places ahead is fetched meanwhile. The table is
// read through a span taken once, since the list call in between is opaque
// to the compiler.
PyObject* id_list(std::span<const std::uint32_t> ids, IdInts& ints) {
  constexpr std::size_t kAhead = 8;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(ids.size()));
  if (list == nullptr) return nullptr;
  const std::span<PyObject* const> table = ints.table();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i + kAhead < ids.size() && ids[i + kAhead] < table.size()) __builtin_prefetch(table[ids[i + kAhead]], 1);
    const std::uint32_t id = ids[i];
    PyObject* item = id < table.size() && table[id] != nullptr ? Py_NewRef(table[id]) : ints.make(id);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

bool read_ids(PyObject* ids, std::vector<std::uint32_t>& out) {
  if (PyObject_CheckBuffer(ids)) {
    if (const std::optional<bool> read = read_integer_buffer(ids, out)) return *read;
  }
  return read_iterated(ids, out);
}
