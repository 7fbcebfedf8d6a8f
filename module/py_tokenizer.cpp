#include "module/py_tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "module/arg_binding.h"
#include "module/messages.h"
#include "module/module_state.h"
#include "module/raise_error.h"
#include "walker/encode.h"
#include "walker/tokenizer.h"

namespace {

// The type is mutable, as heap types with default flags are, so a program
// can replace its __new__ with one that calls object.__new__: that hands out
// an instance whose memory is zeroed and whose value was never built. `built`
// (false in zeroed memory) tells the two kinds apart; only the constructor
// sets it, once the value is in place.
struct TokenizerObject {
  PyObject_HEAD
  walker::Tokenizer value;
  bool built;
};

// The instance is allocated only after the value is complete, and this move
// is the only thing that fills it: it must not fail, or an instance could
// exist half built.
static_assert(std::is_nothrow_move_constructible_v<walker::Tokenizer>);

constexpr TextParameter kPathParameter{"PyTokenizer.__new__()", "vocab_json_path"};
constexpr TextParameter kTextParameter{"PyTokenizer.encode()", "text"};

walker::Tokenizer* value_of(PyObject* self) {
  return &reinterpret_cast<TokenizerObject*>(self)->value;
}

bool is_built(PyObject* self) { return reinterpret_cast<TokenizerObject*>(self)->built; }

PyObject* allocate_instance(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  return (alloc != nullptr ? alloc : PyType_GenericAlloc)(type, 0);
}

// The core's long work asks this every few milliseconds: the interpreter
// runs the handlers of the signals that arrived meanwhile (in the main
// thread), and one that raises (SIGINT's KeyboardInterrupt) stops the work
// with its exception pending. The interpreter lock stays held throughout.
bool signal_handler_raised(void*) { return PyErr_CheckSignals() != 0; }

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const std::optional<std::string_view> path = bind_text_argument(args, kwargs, kPathParameter);
  if (!path) return nullptr;
  runeforge::Interrupt interrupt(signal_handler_raised, nullptr);
  runeforge::Result<walker::Tokenizer> loaded = walker::load_tokenizer(*path, &interrupt);
  if (!loaded) return raise_error(PyExc_ValueError, std::move(loaded).error());
  PyObject* self = allocate_instance(type);
  if (self == nullptr) return propagate_pending_error();
  new (value_of(self)) walker::Tokenizer(std::move(loaded).value());
  reinterpret_cast<TokenizerObject*>(self)->built = true;
  return self;
}

// An id as a new int. A long holds every 32-bit id as a positive value, and
// the interpreter makes an int of one digit (below 2**30, nearly every id)
// on a shorter path from a signed value than from an unsigned one.
static_assert(sizeof(long) == 8);
PyObject* new_int(std::uint32_t id) { return PyLong_FromLong(static_cast<long>(id)); }

// Token ids repeat heavily in text and ints are immutable, so one int object
// per id can fill every slot of the list that holds that id. A small
// direct-mapped table keeps the ints this call made (a reference each) until
// the list is full. Its size follows the number of ids up to a cap, so that
// a short call pays little for it; a call of a few ids does without it.
class SharedInts {
 public:
  explicit SharedInts(std::size_t ids) : slots_(ids < kFewIds ? 0 : std::min(kMaxSlots, std::bit_ceil(ids / 4))) {}
  SharedInts(const SharedInts&) = delete;
  SharedInts& operator=(const SharedInts&) = delete;
  ~SharedInts() {
    for (const Slot& slot : slots_) Py_XDECREF(slot.object);
  }

  // A new reference to an int equal to `id`, or nullptr with the error set.
  PyObject* get(std::uint32_t id) {
    if (slots_.empty()) return new_int(id);
    Slot& slot = slots_[id & (slots_.size() - 1)];
    if (slot.object == nullptr || slot.id != id) {
      PyObject* made = new_int(id);
      if (made == nullptr) return nullptr;
      Py_XDECREF(slot.object);
      slot = Slot{id, made};
    }
    Py_INCREF(slot.object);
    return slot.object;
  }

 private:
  // A long text uses tens of thousands of distinct ids: at 4096 slots they
  // evict each other and a sixth of a megabyte's ids became new ints again.
  // 256 KiB of slots still fit one core's L2 cache.
  static constexpr std::size_t kMaxSlots = 16384;
  static constexpr std::size_t kFewIds = 64;
  struct Slot {
    std::uint32_t id = 0;
    PyObject* object = nullptr;
  };
  std::vector<Slot> slots_;
};

// The list is made at its final length and filled by index; ids are
// unsigned 32-bit, so ids of 2**31 and above stay positive.
PyObject* id_list(const std::vector<std::uint32_t>& ids) {
  // Read once: the vector's fields would otherwise be read again after every
  // call into the interpreter.
  const std::uint32_t* const values = ids.data();
  const std::size_t count = ids.size();
  SharedInts ints(count);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = ints.get(values[i]);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* encode_text(PyObject* self, PyObject* args, PyObject* kwargs) {
  const std::optional<std::string_view> text = bind_text_argument(args, kwargs, kTextParameter);
  if (!text) return nullptr;
  if (!is_built(self)) {
    return raise_error(PyExc_RuntimeError,
                       runeforge::ErrorChain::from_message(std::string(runeforge::messages::kNotConstructed)));
  }
  runeforge::Interrupt interrupt(signal_handler_raised, nullptr);
  runeforge::Result<std::vector<std::uint32_t>> ids = walker::encode(*value_of(self), *text, &interrupt);
  if (!ids) return raise_error(PyExc_RuntimeError, std::move(ids).error());
  return id_list(ids.value());
}

PyObject* tokenizer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guard_allocation(state_of(type).exception_runtime, [&] { return construct(type, args, kwargs); });
}

PyObject* tokenizer_encode(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guard_allocation(state_of(Py_TYPE(self)).exception_runtime, [&] { return encode_text(self, args, kwargs); });
}

// The Tokenizer's destructor releases the IR, then base and check, then the
// other trie arrays; an instance that was never built has nothing to
// release. The instance held a reference to its heap type.
void tokenizer_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  if (is_built(self)) value_of(self)->~Tokenizer();
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(type);
}

PyMethodDef tokenizer_methods[] = {
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&tokenizer_encode)),
     METH_VARARGS | METH_KEYWORDS, "encode($self, text)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* create_tokenizer_type(PyObject* module) {
  // Name, text signature, separator and an empty body: the interpreter
  // derives __text_signature__ "(vocab_json_path)" and an empty __doc__.
  const std::string docstring = std::string("PyTokenizer") + "(vocab_json_path)" + "\n--\n\n";
  PyType_Slot slots[] = {
      {Py_tp_base, &PyBaseObject_Type},
      {Py_tp_new, reinterpret_cast<void*>(&tokenizer_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&tokenizer_dealloc)},
      {Py_tp_doc, const_cast<char*>(docstring.c_str())},
      {Py_tp_methods, tokenizer_methods},
      {0, nullptr},
  };
  PyType_Spec type_shape = {"builtins.PyTokenizer", static_cast<int>(sizeof(TokenizerObject)), 0,
                      Py_TPFLAGS_DEFAULT, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &type_shape, nullptr));
}
