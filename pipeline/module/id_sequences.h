// Token ids between Python and C++: lists of ints out, any sequence of ints
// (or an integer buffer such as a numpy array or a UIntArray) in.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A new list of `count` items, item i made by make_item(i) (a new reference,
// or null with an exception set); null with the first failure's exception.
template <class MakeItem>
PyObject* list_of(std::size_t count, MakeItem&& make_item) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  for (std::size_t i = 0; list != nullptr && i < count; ++i) {
    PyObject* item = make_item(i);
    if (item == nullptr) Py_CLEAR(list);
    else PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// The ints of token ids, made once per id and shared by every list that one
// tokenizer returns: ids repeat heavily, ints are immutable, and making an
// int (a fresh allocation) costs many times more than taking a reference to
// one. The table is made on first use, sized for the vocabulary; ids past it
// get ints of their own. Each int is made when its id is first met, so the
// ints a text uses lie together in the order it met them: a block made in id
// order spread them thinner (a corpus uses a few ids of each block) and
// missed the cache more in the collector's passes over the lists. Used only
// with the interpreter lock held.
class IdInts {
 public:
  explicit IdInts(std::size_t vocab_size) : vocab_size_(vocab_size) {}
  IdInts(const IdInts&) = delete;
  IdInts& operator=(const IdInts&) = delete;
  ~IdInts();

  // The ints by id (null: not made yet); the table is allocated on first
  // use, and never moves after.
  std::span<PyObject* const> table();
  // A new reference to an int equal to `id`, whose slot of table() is
  // null or past its end; null with an exception set.
  PyObject* make(std::uint32_t id);

 private:
  std::size_t vocab_size_;
  std::vector<PyObject*> ints_;  // by id; null until made
};

// A new list of the ids as ints (ids are unsigned 32-bit, so ids of 2**31
// and above stay positive); null with an exception set.
PyObject* id_list(std::span<const std::uint32_t> ids, IdInts& ints);

// Appends the ids of `ids` to `out`: a one-dimensional C-contiguous buffer
// of integers is read in place; anything else is iterated, each item taken
// through __index__. False with an exception set: TypeError for an item
// that is no integer (or a value that is not iterable), OverflowError for a
// value outside 0..2**32 - 1.
bool read_ids(PyObject* ids, std::vector<std::uint32_t>& out);
