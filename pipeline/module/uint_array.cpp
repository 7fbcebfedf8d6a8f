/*
 * Backs a Python type whose instances each own a C++ vector of 16-, 32- or 64-bit unsigned
 * integers and lend its memory out through the buffer protocol. make_array is the single place
 * where an instance is built, whether the values come from C++ or from a cast, and array_dealloc
 * undoes its work by hand. In between, the vector is not resized and the stored shape and stride
 * stay fixed, which lets exported views point straight into the object. Consumers may write items
 * through a view, and later reads such as tolist or cast then see the new values.
 */
#include "pipeline/module/uint_array.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <variant>

#include "module/raise_error.h"
#include "pipeline/module/id_sequences.h"

namespace {

// The three element types, in the order of their type codes.
using Values = std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>, std::vector<std::uint64_t>>;
// Indexed by Values::index(), so the order must match the variant's alternatives: a vector of
// uint32_t has index 1 and reports "I".
constexpr const char* kTypeCodes[] = {"H", "I", "Q"};
static_assert(sizeof(unsigned short) == 2 && sizeof(unsigned int) == 4 && sizeof(unsigned long long) == 8,
              "the type codes name the native sizes");

// Python allocates this as raw memory and no C++ constructor runs for it, so make_array constructs
// `values` in place and array_dealloc destroys it.
struct UIntArrayObject {
  PyObject_HEAD
  Values values;
  // Exported views hold the address of this field, so it must live in the object and not change
  // while the object exists.
  Py_ssize_t shape;   // the element count, for Py_buffer.shape
  Py_ssize_t stride;  // the item size, for Py_buffer.strides
};

UIntArrayObject* array_of(PyObject* self) { return reinterpret_cast<UIntArrayObject*>(self); }

std::size_t item_count(const Values& values) {
  return std::visit([](const auto& v) { return v.size(); }, values);
}

// Widens to 64 bits so that callers need not know the element type. The index is not checked here:
// callers must keep it below item_count.
std::uint64_t item_at(const Values& values, std::size_t i) {
  return std::visit([i](const auto& v) { return static_cast<std::uint64_t>(v[i]); }, values);
}

template <class T>
PyObject* make_array(PyTypeObject* type, std::vector<T> values) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  // `values` is still owned by the parameter here, so returning frees it.
  if (self == nullptr) return nullptr;
  UIntArrayObject* array = array_of(self);
  // Must be read before the move below, which leaves `values` empty.
  array->shape = static_cast<Py_ssize_t>(values.size());
  array->stride = static_cast<Py_ssize_t>(sizeof(T));
  // Nothing that can fail may stand between the allocation and this line: dropping `self` earlier
  // would make array_dealloc destroy a variant that was never constructed.
  new (&array->values) Values(std::move(values));  // a move: cannot fail
  return self;
}

// The buffer is the vector's own storage, kept alive by the reference the
// view holds. A consumer that asks for no format (file.write) gets the
// bytes; one that asks for a shape gets the elements.
int array_getbuffer(PyObject* self, Py_buffer* view, int flags) noexcept {
  UIntArrayObject* array = array_of(self);
  static constexpr std::uint64_t kNoItems = 0;  // a valid address for an empty array
  void* data = std::visit([](auto& v) -> void* { return v.data(); }, array->values);
  // An empty vector may return a null data(). The const_cast does no harm, since the view's length
  // is 0 and there is nothing to write.
  view->buf = data != nullptr ? data : const_cast<std::uint64_t*>(&kNoItems);
  view->obj = Py_NewRef(self);
  // The length is in bytes whatever the flags: three items of type 'I' give 3 * 4 = 12.
  view->len = array->shape * array->stride;
  view->readonly = 0;
  const bool formatted = (flags & PyBUF_FORMAT) == PyBUF_FORMAT;
  view->itemsize = formatted ? array->stride : 1;
  view->format = formatted ? const_cast<char*>(kTypeCodes[array->values.index()]) : nullptr;
  view->ndim = 1;
  view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &array->shape : nullptr;
  // PyBUF_STRIDES includes the PyBUF_ND bit, so the whole mask is compared; testing for a nonzero
  // result would hand strides to a consumer that asked for the shape alone.
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &array->stride : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  return 0;
}

Py_ssize_t array_length(PyObject* self) noexcept { return array_of(self)->shape; }

PyObject* array_item(PyObject* self, Py_ssize_t i) noexcept {
  const UIntArrayObject* array = array_of(self);
  // The IndexError is also what ends iteration, because the iterator from PySeqIter_New counts up
  // from 0 until it gets one. Python adds the length to a negative index before calling this slot,
  // so -1 arrives as the last position.
  if (i < 0 || i >= array->shape) {
    PyErr_SetString(PyExc_IndexError, "UIntArray index out of range");
    return nullptr;
  }
  return PyLong_FromUnsignedLongLong(item_at(array->values, static_cast<std::size_t>(i)));
}

PyObject* to_list(const Values& values) {
  return list_of(item_count(values), [&](std::size_t i) { return PyLong_FromUnsignedLongLong(item_at(values, i)); });
}

PyObject* array_tolist(PyObject* self, PyObject*) noexcept {
  return guard_allocation([&] { return to_list(array_of(self)->values); });
}

// The values converted to T, or nullptr with OverflowError when one does not fit.
template <class T>
PyObject* cast_to(PyTypeObject* type, const Values& values) {
  return std::visit(
      [type](const auto& source) -> PyObject* {
        const auto too_large = [](auto value) { return value > std::numeric_limits<T>::max(); };
        // All values are checked before anything is built, so a failed cast leaves no partial
        // array. Casting to 'H' accepts 65535 and refuses 65536; a widening cast finds nothing too
        // large.
        if (std::any_of(source.begin(), source.end(), too_large)) {
          PyErr_Format(PyExc_OverflowError, "a value does not fit in %zu bits", sizeof(T) * 8);
          return nullptr;
        }
        return make_array(type, std::vector<T>(source.begin(), source.end()));
      },
      values);
}

PyObject* cast_array(PyObject* self, PyObject* code) {
  if (!PyUnicode_Check(code)) {
    PyErr_SetString(PyExc_TypeError, "cast() argument must be a type code: 'H', 'I' or 'Q'");
    return nullptr;
  }
  // The result gets the type of the source object, so no global pointer to the type is needed.
  PyTypeObject* type = Py_TYPE(self);
  const Values& values = array_of(self)->values;
  if (PyUnicode_CompareWithASCIIString(code, "H") == 0) return cast_to<std::uint16_t>(type, values);
  if (PyUnicode_CompareWithASCIIString(code, "I") == 0) return cast_to<std::uint32_t>(type, values);
  if (PyUnicode_CompareWithASCIIString(code, "Q") == 0) return cast_to<std::uint64_t>(type, values);
  PyErr_Format(PyExc_ValueError, "cast() takes a type code 'H', 'I' or 'Q', not %R", code);
  return nullptr;
}

PyObject* array_cast(PyObject* self, PyObject* code) noexcept {
  // Building the vector can throw, and an exception that left this noexcept function would end the
  // process, hence the guard.
  return guard_allocation([&] { return cast_array(self, code); });
}

PyObject* array_typecode(PyObject* self, void*) noexcept {
  return PyUnicode_FromString(kTypeCodes[array_of(self)->values.index()]);
}

PyObject* array_itemsize(PyObject* self, void*) noexcept { return PyLong_FromSsize_t(array_of(self)->stride); }

PyObject* array_repr(PyObject* self) noexcept {
  const UIntArrayObject* array = array_of(self);
  return PyUnicode_FromFormat("<UIntArray '%s' of %zd items>", kTypeCodes[array->values.index()], array->shape);
}

// Order matters: the type is read while `self` is still valid, the vector is destroyed before its
// memory is freed, and the type's reference goes last, since an instance of a heap type holds one.
void array_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  array_of(self)->values.~Values();
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(type);
}

PyMethodDef array_methods[] = {
    {"tolist", &array_tolist, METH_NOARGS, "tolist($self, /)\n--\n\nThe values as a list of ints."},
    {"cast", &array_cast, METH_O,
     "cast($self, typecode, /)\n--\n\nA new array of the values as type code 'H', 'I' or 'Q' "
     "(OverflowError when one does not fit)."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef array_getset[] = {
    {"typecode", &array_typecode, nullptr, "The type code of the items: 'H', 'I' or 'Q'.", nullptr},
    {"itemsize", &array_itemsize, nullptr, "The size of one item in bytes.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The slot array can be local because it is only read during the call, while the method and getset
// tables have static storage because the type keeps pointers to them. Calling the type from Python
// raises TypeError; make_array gets round that by using the allocation slot directly.
PyTypeObject* create_uint_array_type(PyObject* module) {
  PyType_Slot slots[] = {
      {Py_bf_getbuffer, reinterpret_cast<void*>(&array_getbuffer)},
      {Py_sq_length, reinterpret_cast<void*>(&array_length)},
      {Py_sq_item, reinterpret_cast<void*>(&array_item)},
      {Py_tp_iter, reinterpret_cast<void*>(&PySeqIter_New)},
      {Py_tp_repr, reinterpret_cast<void*>(&array_repr)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&array_dealloc)},
      {Py_tp_methods, array_methods},
      {Py_tp_getset, array_getset},
      {Py_tp_doc, const_cast<char*>("Unsigned integers (token ids or offsets) behind the buffer protocol.")},
      {0, nullptr},
  };
  PyType_Spec type_shape = {"runeforge.UIntArray", static_cast<int>(sizeof(UIntArrayObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &type_shape, nullptr));
}

// The public overloads cover 32 and 64 bits; a 16-bit array arises only through cast('H').
PyObject* make_uint_array(PyTypeObject* type, std::vector<std::uint32_t> values) {
  return make_array(type, std::move(values));
}

PyObject* make_uint_array(PyTypeObject* type, std::vector<std::uint64_t> values) {
  return make_array(type, std::move(values));
}
