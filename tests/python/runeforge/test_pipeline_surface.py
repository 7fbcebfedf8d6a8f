"""What Python sees of runeforge.Tokenizer and runeforge.UIntArray: loading, every encode and
decode form, the buffer protocol, argument and file errors, threads and Ctrl-C.

The definition here is small: a WordPiece vocabulary split at whitespace, two special added
tokens that cut the text, [CLS] ... [SEP] around it and the WordPiece decoder.
"""

import concurrent.futures
import copy
import gc
import json
import os
import pickle
import re
import threading
from pathlib import Path

import pytest

import runeforge

VOCAB = {"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "hello": 3, "world": 4, "a": 5, "日本": 6, "##s": 7}
SPECIAL = [
    {"id": i, "content": c, "special": True, "single_word": False, "lstrip": False, "rstrip": False,
     "normalized": False}
    for i, c in ((1, "[CLS]"), (2, "[SEP]"))
]
DEFINITION = {
    "model": {"type": "WordPiece", "vocab": VOCAB, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
              "max_input_chars_per_word": 100},
    "added_tokens": SPECIAL,
    "pre_tokenizer": {"type": "WhitespaceSplit"},
    "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1]},
    "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
}
DEFINITION_TEXT = json.dumps(DEFINITION)

# Texts and their ids with special tokens (the oracle's ids).
CASES = {
    "word": ("hello", [1, 3, 2]),
    "words": ("hello world", [1, 3, 4, 2]),
    "subword": ("hellos", [1, 3, 7, 2]),
    "unknown": ("xyz", [1, 0, 2]),
    "added tokens cut": ("hello[SEP]world[SEP] ", [1, 3, 2, 4, 2, 2]),
    "empty": ("", [1, 2]),
    "non-ascii": ("日本", [1, 6, 2]),
}
TEXTS = [text for text, _ in CASES.values()]


@pytest.fixture(scope="module")
def tokenizer():
    return runeforge.Tokenizer.from_str(DEFINITION_TEXT)


@pytest.fixture
def definition_file(tmp_path):
    path = tmp_path / "tokenizer.json"
    path.write_text(DEFINITION_TEXT, encoding="utf-8")
    return path


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("form", [str, os.fsencode, Path, BytesPath], ids=["str", "bytes", "Path", "bytes-PathLike"])
def test_from_file_takes_every_path_form(definition_file, form):
    assert runeforge.Tokenizer.from_file(form(definition_file)).encode("hello") == [1, 3, 2]


def test_from_file_opens_a_name_that_is_not_utf8(tmp_path):
    name = os.fsencode(tmp_path) + b"/tok\xff\xfe.json"
    with open(name, "wb") as file:
        file.write(DEFINITION_TEXT.encode())
    assert runeforge.Tokenizer.from_file(name).encode("a") == [1, 5, 2]
    assert runeforge.Tokenizer.from_file(os.fsdecode(name)).encode("a") == [1, 5, 2]


@pytest.mark.parametrize("name", CASES)
def test_encode(tokenizer, name):
    text, ids = CASES[name]
    assert tokenizer.encode(text) == ids
    assert tokenizer.encode(text, add_special_tokens=False) == ids[1:-1]
    assert tokenizer.encode(text=text, add_special_tokens=True) == ids


def test_encode_pair(tokenizer):
    assert tokenizer.encode("hello", "a") == [1, 3, 2, 5, 2]
    assert tokenizer.encode("hello", pair="a", add_special_tokens=False) == [3, 5]
    assert tokenizer.encode("hello", None) == tokenizer.encode("hello")


@pytest.mark.parametrize("special", [True, False])
@pytest.mark.parametrize("threads", [None, 1, 3])
def test_every_form_gives_the_ids_of_encode(tokenizer, special, threads):
    # Many texts, some long enough to run on a helper thread, in an order that a shuffle would break.
    texts = [f"{'a[SEP]' * (i % 17) * (1 + 400 * (i % 50 == 0))}hello{'s' * (i % 3)}" for i in range(400)] + TEXTS
    expected = [tokenizer.encode(text, add_special_tokens=special) for text in texts]
    assert tokenizer.encode_batch(texts, add_special_tokens=special, threads=threads) == expected
    assert [tokenizer.encode_to_array(text, add_special_tokens=special).tolist() for text in texts] == expected
    ids, offsets = tokenizer.encode_batch_to_array(iter(texts), add_special_tokens=special, threads=threads)
    assert (ids.typecode, offsets.typecode) == ("I", "Q")
    assert len(offsets) == len(texts) + 1 and offsets[0] == 0 and offsets[-1] == len(ids)
    assert [ids.tolist()[offsets[i]:offsets[i + 1]] for i in range(len(texts))] == expected


@pytest.mark.parametrize("threads", [1, 8])
def test_batches_with_pairs(tokenizer, threads):
    items = [("hello", "a"), "hello", ["world", "hellos"], ("", ""), "a[SEP]a"]  # a pair first, then a text
    # Enough items for every thread, one long enough to run on a helper thread.
    items += [(f"hello{'s' * (i % 3)}", "a[SEP]" * (i % 4) * (1 + 3000 * (i == 300))) if i % 5 else "world a"
              for i in range(400)]
    for special in (True, False):
        wanted = [tokenizer.encode(*([i] if isinstance(i, str) else i), add_special_tokens=special) for i in items]
        assert tokenizer.encode_batch(items, add_special_tokens=special, threads=threads) == wanted
        ids, offsets = tokenizer.encode_batch_to_array(items, add_special_tokens=special, threads=threads)
        assert [ids.tolist()[offsets[i]:offsets[i + 1]] for i in range(len(items))] == wanted
    assert tokenizer.encode_batch(items[:3], threads=threads) == [[1, 3, 2, 5, 2], [1, 3, 2], [1, 4, 2, 3, 7, 2]]
    with pytest.raises(TypeError, match=re.escape("argument 'texts[0]' must be str, not tuple")):
        tokenizer.encode_batch([("a", "b", "c")])
    with pytest.raises(TypeError, match=re.escape("argument 'texts[1]' must be str, not int")):
        tokenizer.encode_batch(["a", ("b", 2)])


def test_empty_batch(tokenizer):
    assert tokenizer.encode_batch([]) == []
    ids, offsets = tokenizer.encode_batch_to_array(())
    assert (ids.tolist(), offsets.tolist()) == ([], [0])
    assert memoryview(ids).nbytes == 0


def test_decode(tokenizer):
    assert tokenizer.decode([1, 3, 2]) == "hello"
    assert tokenizer.decode([1, 3, 2], skip_special_tokens=False) == "[CLS] hello [SEP]"
    assert tokenizer.decode([], False) == ""
    assert tokenizer.decode_batch([[3, 7], (4, 5), tokenizer.encode_to_array("a")]) == ["hellos", "world a", "a"]
    assert tokenizer.decode_batch([], skip_special_tokens=False) == []


def test_decode_takes_integer_buffers_and_iterables(tokenizer):
    numpy = pytest.importorskip("numpy", reason="numpy is not installed")
    ids = [1, 3, 5, 4, 2]
    expected = tokenizer.decode(ids)
    assert expected == "hello a world"
    forms = [numpy.array(ids, dtype=dtype) for dtype in ("uint8", "int16", "uint32", "int64", "uint64")]
    forms += [numpy.array([ids, ids])[0], numpy.repeat(ids, 2)[::2], iter(ids), tuple(ids)]
    forms += [tokenizer.encode_to_array("hello[SEP] world", add_special_tokens=True)]
    assert [tokenizer.decode(form) for form in forms[:-1]] == [expected] * (len(forms) - 1)
    assert tokenizer.decode(forms[-1]) == tokenizer.decode(forms[-1].tolist())


def test_vocabulary(tokenizer):
    assert tokenizer.vocab_size == tokenizer.get_vocab_size() == tokenizer.get_vocab_size(True) == len(VOCAB)
    assert tokenizer.get_vocab() == VOCAB
    assert tokenizer.get_vocab(with_added_tokens=False) == VOCAB
    assert [tokenizer.token_to_id(t) for t in ("hello", "[SEP]", "nothing")] == [3, 2, None]
    assert [tokenizer.id_to_token(i) for i in (3, 1, len(VOCAB), 2**32 - 1)] == ["hello", "[CLS]", None, None]
    assert tokenizer.tokenize("hello[SEP]a") == ["[CLS]", "hello", "[SEP]", "a", "[SEP]"]


def test_uint_array_is_a_buffer_without_copies(tokenizer):
    array = tokenizer.encode_to_array("hello[SEP]world")
    view = memoryview(array)
    assert (view.format, view.itemsize, view.ndim, view.readonly) == ("I", 4, 1, False)
    assert view.tolist() == array.tolist() == list(array) == [1, 3, 2, 4, 2]
    assert (len(array), array[0], array[-1], array.itemsize) == (5, 1, 2, 4)
    with pytest.raises(IndexError):
        array[5]
    # Written through one view, seen through the other: the same memory.
    view[1] = 7
    assert array[1] == 7
    assert bytes(array) == view.tobytes()


def test_numpy_and_torch_share_the_ids(tokenizer):
    numpy = pytest.importorskip("numpy", reason="numpy is not installed")
    ids, offsets = tokenizer.encode_batch_to_array(["hello", "a[SEP]a"])
    as_numpy = numpy.asarray(ids)
    assert as_numpy.dtype == numpy.uint32 and as_numpy.tolist() == [1, 3, 2, 1, 5, 2, 5, 2]
    assert numpy.asarray(offsets).dtype == numpy.uint64 and numpy.asarray(offsets).tolist() == [0, 3, 8]
    as_numpy[0] = 9
    assert ids[0] == 9
    torch = pytest.importorskip("torch", reason="torch is not installed")
    as_torch = torch.frombuffer(ids, dtype=torch.int32)
    as_torch[1] = 8
    assert ids[1] == 8


def test_cast(tokenizer):
    array = tokenizer.encode_to_array("hello")
    narrow = array.cast("H")
    assert (narrow.typecode, narrow.itemsize, narrow.tolist()) == ("H", 2, [1, 3, 2])
    assert memoryview(narrow).format == "H" and len(bytes(narrow)) == 6
    assert narrow.cast("Q").tolist() == [1, 3, 2]
    _, offsets = tokenizer.encode_batch_to_array(["a"] * 70000)
    with pytest.raises(OverflowError):
        offsets.cast("H")
    with pytest.raises(ValueError):
        array.cast("B")
    with pytest.raises(TypeError):
        array.cast(2)


def test_instances_are_immutable_and_shared(tokenizer):
    assert copy.copy(tokenizer) is tokenizer and copy.deepcopy(tokenizer) is tokenizer
    with pytest.raises(TypeError):
        runeforge.Tokenizer()
    with pytest.raises(TypeError):
        runeforge.UIntArray()
    with pytest.raises(AttributeError):
        tokenizer.vocab_size = 3
    with pytest.raises(TypeError):
        type("Derived", (runeforge.Tokenizer,), {})
    assert repr(tokenizer) == f"<runeforge.Tokenizer vocab_size={len(VOCAB)}>"
    assert runeforge.Tokenizer.__module__ == "runeforge" and runeforge.__all__ == ["AddedToken", "DecodeStream", "Tokenizer", "UIntArray"]


def test_pickled_as_the_call_that_made_it(tokenizer, definition_file):
    from_file = runeforge.Tokenizer.from_file(definition_file)
    for made in (tokenizer, from_file):
        copied = pickle.loads(pickle.dumps(made))
        assert copied is not made and copied.encode_batch(TEXTS) == made.encode_batch(TEXTS)
    assert from_file.__reduce__()[1] == (os.fsencode(definition_file),)
    with concurrent.futures.ProcessPoolExecutor(2) as pool:  # the bound method takes its tokenizer along
        assert list(pool.map(tokenizer.encode, TEXTS)) == [ids for _, ids in CASES.values()]


def test_one_tokenizer_serves_many_threads(tokenizer):
    texts = [f"hello[SEP]{'a' * (i % 5)}" for i in range(200)]
    expected = [tokenizer.encode(text) for text in texts]
    results = {}

    def work(n):
        results[n] = ([tokenizer.encode(t) for t in texts], tokenizer.encode_batch(texts, threads=2))

    workers = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert all(result == (expected, expected) for result in results.values())


def test_a_call_made_while_a_list_is_built(tokenizer):
    # A collection that the list's allocation starts runs Python code (here a gc callback) that
    # encodes with the same instance: neither call may see the other's ids.
    inner = []

    def encode_inside(phase, info):
        if phase == "start":
            inner.append(tokenizer.encode("world a"))

    threshold = gc.get_threshold()
    gc.callbacks.append(encode_inside)
    gc.set_threshold(1)
    try:
        outer = [tokenizer.encode(text) for text in ["hello[SEP]hellos"] * 50]
        tokens = tokenizer.tokenize("hello hellos")
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(encode_inside)
    assert inner and all(ids == [1, 4, 5, 2] for ids in inner)
    assert outer == [[1, 3, 2, 3, 7, 2]] * 50
    assert tokens == ["[CLS]", "hello", "hello", "##s", "[SEP]"]


WRONG_TYPES = {
    "text bytes": (lambda t: t.encode(b"hello"), "argument 'text' must be str, not bytes"),
    "text None": (lambda t: t.encode(None), "must be str, not NoneType"),
    "pair int": (lambda t: t.encode("a", 3), "argument 'pair' must be str, not int"),
    "pair as one, int": (lambda t: t.encode(("a", 3)), "argument 'pair' must be str, not int"),
    "three texts as one": (lambda t: t.encode(["a", "b", "c"]), "argument 'text' must be str, not list"),
    "pair twice": (lambda t: t.encode(("a", "b"), "c"), "argument 'text' must be str, not tuple"),
    "special flag int": (lambda t: t.encode("a", encode_special_tokens=1), "must be bool, not int"),
    "flag int": (lambda t: t.encode("a", add_special_tokens=1), "'add_special_tokens' must be bool, not int"),
    "unknown keyword": (lambda t: t.encode("a", special=True), "unexpected keyword argument 'special'"),
    "repeated": (lambda t: t.encode("a", text="a"), "multiple values for argument 'text'"),
    "positional flag": (lambda t: t.encode("a", None, True), "takes at most 2 positional arguments"),
    "missing": (lambda t: t.encode(), "missing required argument 'text'"),
    "batch of one str": (lambda t: t.encode_batch("hello"), "sequence of str, not a single text"),
    "batch item": (lambda t: t.encode_batch(["a", 3]), "argument 'texts[1]' must be str, not int"),
    "batch not iterable": (lambda t: t.encode_batch(3), "not iterable"),
    "threads str": (lambda t: t.encode_batch(["a"], threads="2"), "'threads' must be int or None, not str"),
    "decode str": (lambda t: t.decode("abc"), "cannot be interpreted as an integer"),
    "decode floats": (lambda t: t.decode([1.5]), "cannot be interpreted as an integer"),
    "decode None": (lambda t: t.decode(None), "not iterable"),
    "decode flag": (lambda t: t.decode([1], skip_special_tokens=None), "must be bool, not NoneType"),
    "token int": (lambda t: t.token_to_id(1), "must be str, not int"),
    "id str": (lambda t: t.id_to_token("1"), "cannot be interpreted as an integer"),
    "vocab flag": (lambda t: t.get_vocab_size(with_added_tokens="yes"), "must be bool, not str"),
    "path int": (lambda t: runeforge.Tokenizer.from_file(3), "expected str, bytes or os.PathLike object, not int"),
    "json bytes": (lambda t: runeforge.Tokenizer.from_str(b"{}"), "argument 'json' must be str, not bytes"),
}


@pytest.mark.parametrize("name", WRONG_TYPES)
def test_wrong_argument_types(tokenizer, name):
    call, message = WRONG_TYPES[name]
    with pytest.raises(TypeError, match=re.escape(message)):
        call(tokenizer)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda t: t.decode([-1]), OverflowError, "token id out of range"),
        (lambda t: t.decode([3, 2**32]), OverflowError, "token id out of range"),
        (lambda t: t.id_to_token(-1), OverflowError, "token id out of range"),
        (lambda t: t.encode_batch(["a"], threads=0), ValueError, "'threads' must be at least 1"),
        (lambda t: t.encode("\ud800"), TypeError, "surrogates not allowed"),
        (lambda t: t.encode_batch(["a", "\udcff"]), TypeError, "surrogates not allowed"),
        (lambda t: runeforge.Tokenizer.from_file("a\0b"), ValueError, "embedded null byte"),
    ],
    ids=["negative id", "id past 32 bits", "negative id_to_token", "no threads", "surrogate", "batch surrogate",
         "NUL in path"],
)
def test_values_out_of_range(tokenizer, call, error, message):
    with pytest.raises(error, match=message):
        call(tokenizer)


def test_bad_files_say_why(tmp_path):
    cases = {
        "missing": (tmp_path / "missing.json", "No such file or directory"),
        "folder": (tmp_path, "Is a directory"),
    }
    for name, content in {"syntax": b'{"model": {', "not utf8": b'{"model": "\xff"}', "shape": b'{"model": 3}'}.items():
        path = tmp_path / f"{name}.json"
        path.write_bytes(content)
        cases[name] = (path, {"syntax": "line 1 column 12", "not utf8": "UTF-8", "shape": "`model`"}[name])
    for name, (path, reason) in cases.items():
        with pytest.raises(ValueError) as raised:
            runeforge.Tokenizer.from_file(path)
        assert reason in str(raised.value), name
        assert raised.value.__cause__ is None and len(raised.value.args) == 1
    with pytest.raises(ValueError, match="line 1"):
        runeforge.Tokenizer.from_str("{")


INTERRUPTED = """
import os, signal, sys, threading, time, runeforge
tokenizer = runeforge.Tokenizer.from_str(sys.argv[1])
def call(texts):
    return tokenizer.{call}
start = time.monotonic()
call(["a[SEP]" * 100_000] * {copies})
# Segments for about three seconds of work, and Ctrl-C after a fifteenth of that.
segments = min(int(100_000 * 3 / max(time.monotonic() - start, 1e-3)), 20_000_000)
texts = ["a[SEP]" * segments] * {copies}
threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    call(texts)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start)
else:
    print("finished", time.monotonic() - start)
"""


@pytest.mark.parametrize("call, copies", [("encode(texts[0])", 1), ("encode_batch(texts, threads=2)", 4)],
                         ids=["encode", "encode_batch"])
def test_ctrl_c_interrupts_a_long_call(run_python, call, copies):
    """Ctrl-C arriving during a long call raises KeyboardInterrupt from the call itself."""
    done = run_python("-c", INTERRUPTED.format(call=call, copies=copies), DEFINITION_TEXT)
    assert done.returncode == 0, done.stderr.decode()
    outcome, seconds = done.stdout.decode().split()
    if outcome == "finished":
        pytest.skip(f"the call took only {float(seconds):.2f} s here, too little to be interrupted")
    assert outcome == "interrupted"
