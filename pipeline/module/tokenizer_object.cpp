#include "pipeline/module/tokenizer_object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "module/raise_error.h"
#include "pipeline/module/call_arguments.h"
#include "pipeline/module/id_sequences.h"
#include "pipeline/module/interruptible_call.h"
#include "pipeline/module/module_state.h"
#include "pipeline/module/uint_array.h"
#include "pipeline/tokenizer/tokenizer.h"
#include "pipeline/tokenizer/vocabulary_listing.h"

namespace {

// Whatever owning pointer the loader hands out.
using Handle = std::remove_cvref_t<decltype(tokenizer::load_file(std::string_view()).value())>;

// How an instance was made, for pickling: the class method and its argument.
struct Source {
  const char* loader;  // "from_file" or "from_str"
  PyObject* argument;  // the path as bytes, or the JSON str (a reference)
};

struct TokenizerObject {
  PyObject_HEAD
  Handle handle;
  IdInts ints;  // of the lists this tokenizer returns
  // The id buffer of the last call that returned a list, kept for the next
  // one: a short text otherwise pays more for growing a fresh vector than
  // for its words. A call takes it (moving it out, with the lock held) and
  // gives it back, so a call made meanwhile (another thread during a long
  // call, a finalizer that the list's allocation runs) finds it empty and
  // uses a vector of its own.
  std::vector<std::uint32_t> spare_ids;
  Source source;
};

// A spare buffer above this many ids (2 MiB, those of a text of about 2 MB)
// is freed, not kept: below it, the next text of a megabyte or so fills it
// instead of growing a new buffer from nothing, page by page.
constexpr std::size_t kSpareIds = std::size_t{1} << 19;

static_assert(std::is_nothrow_move_constructible_v<Handle>);

TokenizerObject* object_of(PyObject* self) { return reinterpret_cast<TokenizerObject*>(self); }
const tokenizer::Tokenizer& loaded(PyObject* self) { return *object_of(self)->handle; }

PyTypeObject* array_type(PyObject* self) { return state_of(Py_TYPE(self))->uint_array_type; }

using Parameters = std::span<const char* const>;
constexpr const char* kEncodeParameters[] = {"text", "pair", "add_special_tokens", "encode_special_tokens"};
constexpr const char* kBatchParameters[] = {"texts", "add_special_tokens", "threads", "encode_special_tokens"};
constexpr const char* kDecodeParameters[] = {"ids", "skip_special_tokens"};
constexpr const char* kDecodeBatchParameters[] = {"sequences", "skip_special_tokens"};
constexpr const char* kAddedParameters[] = {"with_added_tokens"};

// Raises the pipeline's error as `exception_class`. The pipeline's messages
// say why: a context is shown with the lower-level reason it wraps (the
// operating system's, the UTF-8 check's), where _runeforge shows the
// context alone.
PyObject* raise_pipeline_error(PyObject* exception_class, runeforge::ErrorChain error) {
  if (error.shape() != runeforge::ErrorShape::Context) return raise_error(exception_class, std::move(error));
  std::string message(error.render());
  message += ": ";
  message += error.lower()->description;
  return raise_error(exception_class, runeforge::ErrorChain::from_message(std::move(message)));
}

// A new instance of `type` owning the loaded tokenizer, or the load's error as ValueError.
PyObject* wrap_loaded(PyTypeObject* type, runeforge::Result<Handle> result, Source source) {
  if (!result) return raise_pipeline_error(PyExc_ValueError, std::move(result).error());
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  TokenizerObject* object = object_of(self);
  new (&object->handle) Handle(std::move(result).value());
  new (&object->ints) IdInts(tokenizer::vocab_size(*object->handle));  // allocates nothing yet
  new (&object->spare_ids) std::vector<std::uint32_t>();
  object->source = Source{source.loader, Py_NewRef(source.argument)};
  return self;
}

PyObject* from_file(PyTypeObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr const char* names[] = {"path"};
  std::array<PyObject*, 1> bound{};
  if (!bind_arguments({"from_file", names, 1, 1}, args, nargs, kwnames, bound)) return nullptr;
  PyObject* path = nullptr;  // bytes, as os.fsencode gives them
  if (PyUnicode_FSConverter(bound[0], &path) == 0) return nullptr;
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(path, &bytes, &size);
  const std::string_view name(bytes, static_cast<std::size_t>(size));
  PyObject* made = wrap_loaded(type, without_lock([&] { return tokenizer::load_file(name); }), {"from_file", path});
  Py_DECREF(path);
  return made;
}

PyObject* from_str(PyTypeObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr const char* names[] = {"json"};
  std::array<PyObject*, 1> bound{};
  if (!bind_arguments({"from_str", names, 1, 1}, args, nargs, kwnames, bound)) return nullptr;
  const std::optional<std::string_view> json = text_argument(bound[0], "from_str", "json", Surrogates::EncodeError);
  if (!json) return nullptr;
  std::string text(*json);
  return wrap_loaded(type, without_lock([&] { return tokenizer::load_text(std::move(text)); }),
                     {"from_str", bound[0]});
}

// The options of an encode call from its two flags (either not given:
// nullptr); nothing with TypeError set.
std::optional<tokenizer::EncodeOptions> encode_options(PyObject* add_special, PyObject* encode_special,
                                                       const char* function) {
  const std::optional<bool> add = flag_argument(add_special, true, function, "add_special_tokens");
  if (!add) return std::nullopt;
  const std::optional<bool> encode = flag_argument(encode_special, false, function, "encode_special_tokens");
  if (!encode) return std::nullopt;
  return tokenizer::EncodeOptions{.add_special_tokens = *add, .encode_special_tokens = *encode};
}

// A pair item as a tuple of two (a new reference), or null when `item` is
// no pair; only tuples and lists are taken, so that a str is never split.
PyObject* pair_of(PyObject* item) {
  if (!PyTuple_Check(item) && !PyList_Check(item)) return nullptr;
  PyObject* pair = PySequence_Tuple(item);
  if (pair != nullptr && PyTuple_Size(pair) == 2) return pair;
  Py_XDECREF(pair);
  PyErr_Clear();
  return nullptr;
}

// Replaces `ids` with those of `text_object` (and `pair_object` unless null
// or None); false with an exception set.
bool encode_texts_of(PyObject* self, const char* function, PyObject* text_object, PyObject* pair_object,
                     tokenizer::EncodeOptions options, std::vector<std::uint32_t>& ids) {
  const std::optional<std::string_view> text = text_argument(text_object, function, "text", Surrogates::TypeError);
  if (!text) return false;
  std::optional<std::string_view> pair;
  if (pair_object != nullptr && pair_object != Py_None) {
    pair = text_argument(pair_object, function, "pair", Surrogates::TypeError);
    if (!pair) return false;
  }
  const std::size_t bytes = text->size() + (pair ? pair->size() : 0);
  std::optional<runeforge::Status> status = run_interruptible(bytes, [&](const std::atomic<bool>& stop) {
    return tokenizer::encode(loaded(self), *text, pair ? &*pair : nullptr, options, stop, ids);
  });
  if (!status) return false;
  if (!status->ok()) return raise_pipeline_error(PyExc_RuntimeError, std::move(*status).error()), false;
  return true;
}

// Replaces `ids` with those of one text (and its pair) under `function`'s
// name; false with an exception set. A pair may also come as the text
// argument, a tuple or list of two texts, as the reference takes it.
bool encode_one(PyObject* self, const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                std::vector<std::uint32_t>& ids) {
  std::array<PyObject*, 4> bound{};
  if (!bind_arguments({function, kEncodeParameters, 2, 1}, args, nargs, kwnames, bound)) return false;
  const std::optional<tokenizer::EncodeOptions> options = encode_options(bound[2], bound[3], function);
  if (!options) return false;
  const bool single = PyUnicode_CheckExact(bound[0]) || (bound[1] != nullptr && bound[1] != Py_None);
  PyObject* parts = single ? nullptr : pair_of(bound[0]);
  const bool done = parts != nullptr ? encode_texts_of(self, function, PyTuple_GetItem(parts, 0),
                                                       PyTuple_GetItem(parts, 1), *options, ids)
                                     : encode_texts_of(self, function, bound[0], bound[1], *options, ids);
  Py_XDECREF(parts);
  return done;
}

// A list made from the ids of one text by `make_list(ids)`, encoded in the
// instance's spare buffer; null with an exception set.
template <class MakeList>
PyObject* encode_to_list(PyObject* self, const char* function, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames, MakeList&& make_list) {
  std::vector<std::uint32_t> ids = std::move(object_of(self)->spare_ids);
  PyObject* list = encode_one(self, function, args, nargs, kwnames, ids) ? make_list(ids) : nullptr;
  if (ids.capacity() <= kSpareIds) object_of(self)->spare_ids = std::move(ids);
  return list;
}

PyObject* encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return encode_to_list(self, "encode", args, nargs, kwnames,
                        [self](std::span<const std::uint32_t> ids) { return id_list(ids, object_of(self)->ints); });
}

PyObject* encode_to_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::vector<std::uint32_t> ids;
  if (!encode_one(self, "encode_to_array", args, nargs, kwnames, ids)) return nullptr;
  return make_uint_array(array_type(self), std::move(ids));
}

// A token as Python sees it; a token that is no UTF-8 (a piece of a
// byte-level token) keeps its bytes as lone surrogates.
PyObject* token_text(std::string_view token) {
  return PyUnicode_DecodeUTF8(token.data(), static_cast<Py_ssize_t>(token.size()), "surrogateescape");
}

PyObject* tokenize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return encode_to_list(self, "tokenize", args, nargs, kwnames, [self](std::span<const std::uint32_t> ids) {
    return list_of(ids.size(), [&](std::size_t i) {
      return token_text(tokenizer::id_to_token(loaded(self), ids[i]).value_or(std::string_view()));
    });
  });
}

struct Batch {
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> offsets;  // ids of text i: ids[offsets[i], offsets[i + 1])
};

// The texts of a batch, each a str or, as the peer takes them, a pair of str
// (a tuple or list of two), as UTF-8 views into the objects `held` keeps
// alive while the lock is released (a list could be changed meanwhile).
struct BatchTexts {
  std::vector<std::string_view> first;
  std::vector<std::optional<std::string_view>> second;  // one per text once a text has a pair
  bool paired = false;
  std::size_t bytes = 0;
};

// Appends the item's text (or pair) to `texts`; false with TypeError naming texts[i].
bool add_batch_item(PyObject* item, Py_ssize_t i, const char* function, BatchTexts& texts, PyObject* held) {
  PyObject* pair = PyUnicode_Check(item) ? nullptr : pair_of(item);
  PyObject* parts[2] = {pair != nullptr ? PyTuple_GetItem(pair, 0) : item,
                        pair != nullptr ? PyTuple_GetItem(pair, 1) : nullptr};
  if (pair != nullptr) {
    const int kept = PyList_Append(held, pair);
    Py_DECREF(pair);
    if (kept < 0) return false;
  }
  std::optional<std::string_view> views[2];
  for (int part = 0; part < (pair != nullptr ? 2 : 1); ++part) {
    views[part] = str_utf8(parts[part]);
    if (!views[part]) {
      // The item's name is spelled only for the message.
      return refuse_text(parts[part], function, ("texts[" + std::to_string(i) + "]").c_str(), Surrogates::TypeError),
             false;
    }
    texts.bytes += views[part]->size();
  }
  if (pair != nullptr && !texts.paired) {
    texts.second.resize(texts.first.size());
    texts.paired = true;
  }
  texts.first.push_back(*views[0]);
  if (texts.paired) texts.second.push_back(views[1]);
  return true;
}

std::optional<BatchTexts> batch_texts(PyObject* texts, const char* function, PyObject* held) {
  if (PyUnicode_Check(texts) || PyBytes_Check(texts)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'texts' must be a sequence of str, not a single text", function);
    return std::nullopt;
  }
  PyObject* items = PySequence_Tuple(texts);
  if (items == nullptr || PyList_Append(held, items) < 0) {
    Py_XDECREF(items);
    return std::nullopt;
  }
  Py_DECREF(items);  // `held` keeps it
  BatchTexts batch;
  const Py_ssize_t count = PyTuple_Size(items);
  batch.first.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!add_batch_item(PyTuple_GetItem(items, i), i, function, batch, held)) return std::nullopt;
  }
  return batch;
}

std::optional<Batch> encode_many(PyObject* self, const char* function, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  std::array<PyObject*, 4> bound{};
  if (!bind_arguments({function, kBatchParameters, 1, 1}, args, nargs, kwnames, bound)) return std::nullopt;
  const std::optional<tokenizer::EncodeOptions> options = encode_options(bound[1], bound[3], function);
  if (!options) return std::nullopt;
  const std::optional<unsigned> threads = thread_count_argument(bound[2], function);
  if (!threads) return std::nullopt;
  PyObject* held = PyList_New(0);
  if (held == nullptr) return std::nullopt;
  const std::optional<BatchTexts> texts = batch_texts(bound[0], function, held);
  std::optional<Batch> batch;
  if (texts) {
    Batch made;
    std::optional<runeforge::Status> status = run_interruptible(texts->bytes, [&](const std::atomic<bool>& stop) {
      if (!texts->paired) {
        return tokenizer::encode_batch(loaded(self), texts->first, *options, *threads, stop, made.ids, made.offsets);
      }
      return tokenizer::encode_pair_batch(loaded(self), texts->first, texts->second, *options, *threads, stop,
                                          made.ids, made.offsets);
    });
    if (status && status->ok()) batch = std::move(made);
    else if (status) raise_pipeline_error(PyExc_RuntimeError, std::move(*status).error());
  }
  Py_DECREF(held);
  return batch;
}

PyObject* encode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::optional<Batch> batch = encode_many(self, "encode_batch", args, nargs, kwnames);
  if (!batch) return nullptr;
  return list_of(batch->offsets.size() - 1, [&](std::size_t i) {
    const std::span<const std::uint32_t> ids(batch->ids.data() + batch->offsets[i],
                                             batch->ids.data() + batch->offsets[i + 1]);
    return id_list(ids, object_of(self)->ints);
  });
}

PyObject* encode_batch_to_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::optional<Batch> batch = encode_many(self, "encode_batch_to_array", args, nargs, kwnames);
  if (!batch) return nullptr;
  PyObject* ids = make_uint_array(array_type(self), std::move(batch->ids));
  if (ids == nullptr) return nullptr;
  PyObject* offsets = make_uint_array(array_type(self), std::vector<std::uint64_t>(std::move(batch->offsets)));
  if (offsets == nullptr) {
    Py_DECREF(ids);
    return nullptr;
  }
  PyObject* pair = PyTuple_Pack(2, ids, offsets);
  Py_DECREF(ids);
  Py_DECREF(offsets);
  return pair;
}

// The text of `ids`, or null with an exception set.
PyObject* decoded_text(PyObject* self, PyObject* ids_object, bool skip_special) {
  std::vector<std::uint32_t> ids;
  if (!read_ids(ids_object, ids)) return nullptr;
  runeforge::Result<std::string> text = tokenizer::decode(loaded(self), ids, skip_special);
  if (!text) return raise_pipeline_error(PyExc_RuntimeError, std::move(text).error());
  return PyUnicode_DecodeUTF8(text.value().data(), static_cast<Py_ssize_t>(text.value().size()), "replace");
}

PyObject* decode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::array<PyObject*, 2> bound{};
  if (!bind_arguments({"decode", kDecodeParameters, 2, 1}, args, nargs, kwnames, bound)) return nullptr;
  const std::optional<bool> skip = flag_argument(bound[1], true, "decode", "skip_special_tokens");
  return skip ? decoded_text(self, bound[0], *skip) : nullptr;
}

PyObject* decode_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::array<PyObject*, 2> bound{};
  if (!bind_arguments({"decode_batch", kDecodeBatchParameters, 2, 1}, args, nargs, kwnames, bound)) return nullptr;
  const std::optional<bool> skip = flag_argument(bound[1], true, "decode_batch", "skip_special_tokens");
  if (!skip) return nullptr;
  PyObject* sequences = PySequence_Tuple(bound[0]);
  if (sequences == nullptr) return nullptr;
  PyObject* texts = list_of(static_cast<std::size_t>(PyTuple_Size(sequences)), [&](std::size_t i) {
    return decoded_text(self, PyTuple_GetItem(sequences, static_cast<Py_ssize_t>(i)), *skip);
  });
  Py_DECREF(sequences);
  return texts;
}

// The tokens of ids without the decoder: ids no vocabulary holds left out,
// special tokens too when asked.
PyObject* decode_tokens(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::array<PyObject*, 2> bound{};
  if (!bind_arguments({"decode_tokens", kDecodeParameters, 2, 1}, args, nargs, kwnames, bound)) return nullptr;
  const std::optional<bool> skip = flag_argument(bound[1], false, "decode_tokens", "skip_special_tokens");
  std::vector<std::uint32_t> ids;
  if (!skip || !read_ids(bound[0], ids)) return nullptr;
  std::vector<std::string_view> tokens;
  tokens.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (*skip && tokenizer::is_special_token(loaded(self), id)) continue;
    if (const auto token = tokenizer::id_to_token(loaded(self), id)) tokens.push_back(*token);
  }
  return list_of(tokens.size(), [&](std::size_t i) { return token_text(tokens[i]); });
}

// runeforge.AddedToken(content, **flags) for one added token; null with an
// exception set.
PyObject* added_token_object(PyObject* added_token_class, const tokenizer::AddedToken& token) {
  const tokenizer::AddedTokenFlags& flags = token.flags;
  PyObject* content = token_text(token.content);
  if (content == nullptr) return nullptr;
  PyObject* positional = PyTuple_Pack(1, content);
  Py_DECREF(content);
  PyObject* keywords = Py_BuildValue("{sOsOsOsOsOsO}", "single_word", flags.single_word ? Py_True : Py_False,
                                     "lstrip", flags.lstrip ? Py_True : Py_False, "rstrip",
                                     flags.rstrip ? Py_True : Py_False, "normalized",
                                     flags.normalized ? Py_True : Py_False, "special",
                                     flags.special ? Py_True : Py_False, "control", flags.control ? Py_True : Py_False);
  PyObject* made = positional != nullptr && keywords != nullptr ? PyObject_Call(added_token_class, positional, keywords)
                                                                 : nullptr;
  Py_XDECREF(positional);
  Py_XDECREF(keywords);
  return made;
}

// {id: AddedToken} of every added token, by ascending id.
PyObject* added_tokens(PyObject* self, void*) noexcept {
  PyObject* module = PyImport_ImportModule("runeforge.added_token");
  PyObject* added_token_class = module != nullptr ? PyObject_GetAttrString(module, "AddedToken") : nullptr;
  Py_XDECREF(module);
  if (added_token_class == nullptr) return nullptr;
  PyObject* tokens = PyDict_New();
  for (const tokenizer::AddedToken& token : tokenizer::added_tokens(loaded(self))) {
    if (tokens == nullptr) break;
    PyObject* id = PyLong_FromUnsignedLong(token.id);
    PyObject* value = id != nullptr ? added_token_object(added_token_class, token) : nullptr;
    if (value == nullptr || PyDict_SetItem(tokens, id, value) < 0) Py_CLEAR(tokens);
    Py_XDECREF(id);
    Py_XDECREF(value);
  }
  Py_DECREF(added_token_class);
  return tokens;
}

PyObject* token_to_id(PyObject* self, PyObject* token_object) {
  const std::optional<std::string_view> token =
      text_argument(token_object, "token_to_id", "token", Surrogates::EncodeError);
  if (!token) return nullptr;
  const std::optional<std::uint32_t> id = tokenizer::token_to_id(loaded(self), *token);
  return id ? PyLong_FromUnsignedLong(*id) : Py_NewRef(Py_None);
}

PyObject* id_to_token(PyObject* self, PyObject* id_object) {
  const std::optional<std::uint32_t> id = id_argument(id_object);
  if (!id) return nullptr;
  const std::optional<std::string_view> token = tokenizer::id_to_token(loaded(self), *id);
  return token ? token_text(*token) : Py_NewRef(Py_None);
}

std::optional<bool> with_added_tokens(const char* function, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  std::array<PyObject*, 1> bound{};
  if (!bind_arguments({function, kAddedParameters, 1, 0}, args, nargs, kwnames, bound)) return std::nullopt;
  return flag_argument(bound[0], true, function, "with_added_tokens");
}

PyObject* get_vocab_size(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::optional<bool> added = with_added_tokens("get_vocab_size", args, nargs, kwnames);
  return added ? PyLong_FromSize_t(tokenizer::vocab_size(loaded(self), *added)) : nullptr;
}

PyObject* get_vocab(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::optional<bool> added = with_added_tokens("get_vocab", args, nargs, kwnames);
  if (!added) return nullptr;
  PyObject* vocab = PyDict_New();
  tokenizer::list_vocabulary(loaded(self), *added, [&vocab](std::string_view token, std::uint32_t id) {
    if (vocab == nullptr) return;
    PyObject* key = token_text(token);
    PyObject* item = key != nullptr ? PyLong_FromUnsignedLong(id) : nullptr;
    if (item == nullptr || PyDict_SetItem(vocab, key, item) < 0) Py_CLEAR(vocab);
    Py_XDECREF(key);
    Py_XDECREF(item);
  });
  return vocab;
}

PyObject* vocab_size(PyObject* self, void*) noexcept { return PyLong_FromSize_t(tokenizer::vocab_size(loaded(self))); }

PyObject* same_object(PyObject* self, PyObject*) noexcept { return Py_NewRef(self); }

// Pickled as the call that made it: the definition is read again where it
// is unpickled (from_file reads the file anew, from the same path).
PyObject* reduce(PyObject* self, PyObject*) noexcept {
  const Source& source = object_of(self)->source;
  PyObject* loader = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), source.loader);
  if (loader == nullptr) return nullptr;
  return Py_BuildValue("(N(O))", loader, source.argument);
}

PyObject* tokenizer_repr(PyObject* self) noexcept {
  return PyUnicode_FromFormat("<runeforge.Tokenizer vocab_size=%zu>", tokenizer::vocab_size(loaded(self)));
}

void tokenizer_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  Py_DECREF(object_of(self)->source.argument);
  object_of(self)->spare_ids.~vector();
  object_of(self)->ints.~IdInts();
  object_of(self)->handle.~Handle();
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(type);
}

// Every entry point turns exhausted memory into MemoryError, on a thread
// readied to throw through the module's state.
template <class Body>
PyObject* guard_entry(PyTypeObject* type, Body&& body) noexcept {
  if (!ready_thread(*state_of(type))) return PyErr_NoMemory();
  return catch_allocation(body);
}

template <auto method>
PyObject* guarded(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guard_entry(Py_TYPE(self), [&] { return method(self, args, nargs, kwnames); });
}

template <auto method>
PyObject* guarded_class(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  PyTypeObject* const as_type = reinterpret_cast<PyTypeObject*>(type);
  return guard_entry(as_type, [&] { return method(as_type, args, nargs, kwnames); });
}

template <auto method>
PyObject* guarded_one(PyObject* self, PyObject* arg) noexcept {
  return guard_entry(Py_TYPE(self), [&] { return method(self, arg); });
}

template <class Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int kCall = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef tokenizer_methods[] = {
    {"from_file", as_method(&guarded_class<from_file>), kCall | METH_CLASS,
     "from_file($type, /, path)\n--\n\nLoads a definition file; `path` is a str, bytes or os.PathLike."},
    {"from_str", as_method(&guarded_class<from_str>), kCall | METH_CLASS,
     "from_str($type, /, json)\n--\n\nLoads a definition from its JSON text."},
    {"encode", as_method(&guarded<encode>), kCall,
     "encode($self, /, text, pair=None, *, add_special_tokens=True, encode_special_tokens=False)\n--\n\n"
     "The ids of a text (or a pair); with encode_special_tokens, special tokens in the text are text."},
    {"encode_to_array", as_method(&guarded<encode_to_array>), kCall,
     "encode_to_array($self, /, text, pair=None, *, add_special_tokens=True, encode_special_tokens=False)\n--\n\n"
     "The ids of a text (or a pair) as a UIntArray of type code 'I'."},
    {"encode_batch", as_method(&guarded<encode_batch>), kCall,
     "encode_batch($self, /, texts, *, add_special_tokens=True, threads=None, encode_special_tokens=False)\n--\n\n"
     "The ids of every text (a str, or a pair of str), in order, encoded on `threads` threads "
     "(None: every core)."},
    {"encode_batch_to_array", as_method(&guarded<encode_batch_to_array>), kCall,
     "encode_batch_to_array($self, /, texts, *, add_special_tokens=True, threads=None, "
     "encode_special_tokens=False)\n--\n\n"
     "(ids, offsets): every text's ids in one UIntArray ('I'), those of text i at "
     "ids[offsets[i]:offsets[i + 1]] (offsets: 'Q', one more than the texts)."},
    {"tokenize", as_method(&guarded<tokenize>), kCall,
     "tokenize($self, /, text, pair=None, *, add_special_tokens=True, encode_special_tokens=False)\n--\n\n"
     "The tokens of a text (or a pair)."},
    {"decode", as_method(&guarded<decode>), kCall,
     "decode($self, /, ids, skip_special_tokens=True)\n--\n\nThe text of a sequence of ids."},
    {"decode_batch", as_method(&guarded<decode_batch>), kCall,
     "decode_batch($self, /, sequences, skip_special_tokens=True)\n--\n\nThe text of each sequence of ids."},
    {"decode_tokens", as_method(&guarded<decode_tokens>), kCall,
     "decode_tokens($self, /, ids, skip_special_tokens=False)\n--\n\n"
     "The token of each id, without the decoder (ids no vocabulary holds are left out)."},
    {"token_to_id", as_method(&guarded_one<token_to_id>), METH_O,
     "token_to_id($self, token, /)\n--\n\nThe id of a token (added tokens included), or None."},
    {"id_to_token", as_method(&guarded_one<id_to_token>), METH_O,
     "id_to_token($self, id, /)\n--\n\nThe token of an id (added tokens included), or None."},
    {"get_vocab_size", as_method(&guarded<get_vocab_size>), kCall,
     "get_vocab_size($self, /, with_added_tokens=True)\n--\n\nThe number of tokens."},
    {"get_vocab", as_method(&guarded<get_vocab>), kCall,
     "get_vocab($self, /, with_added_tokens=True)\n--\n\nEvery token and its id."},
    {"__reduce__", &reduce, METH_NOARGS, "__reduce__($self, /)\n--\n\nThe loader and its argument, for pickle."},
    {"__copy__", &same_object, METH_NOARGS, "__copy__($self, /)\n--\n\nThe tokenizer itself: it is immutable."},
    {"__deepcopy__", &same_object, METH_O, "__deepcopy__($self, memo, /)\n--\n\nThe tokenizer itself: it is immutable."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef tokenizer_getset[] = {
    {"vocab_size", &vocab_size, nullptr, "The number of tokens, added tokens included.", nullptr},
    {"added_tokens", &added_tokens, nullptr, "Every added token by its id, as runeforge.AddedToken.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* create_tokenizer_type(PyObject* module) {
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&tokenizer_dealloc)},
      {Py_tp_repr, reinterpret_cast<void*>(&tokenizer_repr)},
      {Py_tp_methods, tokenizer_methods},
      {Py_tp_getset, tokenizer_getset},
      {Py_tp_doc, const_cast<char*>("A loaded definition file: its whole pipeline, immutable, for every thread.")},
      {0, nullptr},
  };
  PyType_Spec type_shape = {"runeforge.Tokenizer", static_cast<int>(sizeof(TokenizerObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromModuleAndSpec(module, &type_shape, nullptr));
}
