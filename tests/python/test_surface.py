"""What Python code sees of the module and the class: names, docstrings,
type behaviour, argument binding and the shape of results."""

import ctypes
import gc
import importlib
import inspect
import os
import pathlib
import subprocess
import sys
import weakref
from dataclasses import dataclass

import pytest

import _runeforge
from _runeforge import PyTokenizer

VOCAB = {"[UNK]": 0, "a": 1, "b": 2}


@pytest.fixture
def definition(write_definition, make_model):
    return write_definition(make_model("WordPiece", VOCAB))


@pytest.fixture
def tokenizer(definition):
    return PyTokenizer(definition)


# --- the module -------------------------------------------------------------


def test_module_attributes():
    assert _runeforge.__name__ == "_runeforge"
    assert _runeforge.__doc__ == ""
    assert type(_runeforge.__all__) is list
    assert _runeforge.__all__ == ["PyTokenizer"]
    assert {name for name in vars(_runeforge) if not name.startswith("__")} == {"PyTokenizer"}


def test_reimport_after_removal_returns_the_same_module():
    original = sys.modules.pop("_runeforge")
    try:
        again = importlib.import_module("_runeforge")
        assert again is original
        assert again.PyTokenizer is PyTokenizer
        assert again.__all__ == ["PyTokenizer"]
    finally:
        sys.modules["_runeforge"] = original


def test_second_interpreter_is_refused(tokenizer):
    interpreters = pytest.importorskip(
        "_xxsubinterpreters", reason="this Python has no _xxsubinterpreters module to make a second interpreter"
    )
    read_end, write_end = os.pipe()
    module_dir = os.path.dirname(_runeforge.__file__)
    script = (
        "import os, sys\n"
        f"sys.path.insert(0, {module_dir!r})\n"
        "try:\n"
        "    import _runeforge\n"
        "    report = 'imported'\n"
        "except ImportError as error:\n"
        "    report = f'{type(error).__name__}: {error}'\n"
        f"os.write({write_end}, report.encode())\n"
    )
    # Not isolated: an isolated one (3.12) refuses single-phase modules
    # itself, before the module's own check runs.
    interpreter = interpreters.create(isolated=False)
    try:
        interpreters.run_string(interpreter, script)
    finally:
        interpreters.destroy(interpreter)
        os.close(write_end)
    with os.fdopen(read_end, "rb") as reader:
        report = reader.read().decode()
    assert report == "ImportError: the _runeforge module does not support sub-interpreters"
    # The owning interpreter is unaffected.
    assert tokenizer.encode("a b") == [1, 2]


# --- the class --------------------------------------------------------------


def test_class_names_and_docstrings():
    assert PyTokenizer.__module__ == "builtins"
    assert PyTokenizer.__name__ == "PyTokenizer"
    assert PyTokenizer.__qualname__ == "PyTokenizer"
    assert PyTokenizer.__bases__ == (object,)
    assert PyTokenizer.__doc__ == ""
    assert PyTokenizer.__text_signature__ == "(vocab_json_path)"
    assert PyTokenizer.encode.__doc__ is None
    assert PyTokenizer.encode.__text_signature__ == "($self, text)"
    assert str(inspect.signature(PyTokenizer)) == "(vocab_json_path)"
    assert str(inspect.signature(PyTokenizer.encode)) == "(self, /, text)"


def test_class_defines_only_new_and_encode():
    assert set(vars(PyTokenizer)) == {"__new__", "encode", "__doc__", "__module__"}
    assert PyTokenizer.__init__ is object.__init__
    assert PyTokenizer.__repr__ is object.__repr__


def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError):

        class Derived(PyTokenizer):
            pass


def test_an_instance_made_without_the_constructor_refuses_to_encode(definition):
    # The class is a mutable heap type, so its __new__ can be replaced with
    # one that skips the constructor. That instance must not crash when used
    # or released. In a child process: the class cannot be put back as it was.
    script = (
        "import gc, sys\n"
        "from _runeforge import PyTokenizer\n"
        "real = PyTokenizer(sys.argv[1])\n"
        "PyTokenizer.__new__ = lambda cls, *args, **kwargs: object.__new__(cls)\n"
        "for hollow in (PyTokenizer(sys.argv[1]), object.__new__(PyTokenizer)):\n"
        "    try:\n"
        "        print(hollow.encode('a b'))\n"
        "    except RuntimeError as error:\n"
        "        print(type(error).__name__, error)\n"
        "del hollow\n"
        "gc.collect()\n"
        "print(real.encode('a b'))\n"
    )
    result = subprocess.run([sys.executable, "-c", script, definition], capture_output=True, text=True, timeout=60)
    refused = "RuntimeError PyTokenizer instance was not made by its constructor and holds no tokenizer"
    assert (result.returncode, result.stdout.splitlines()) == (0, [refused, refused, "[1, 2]"]), result.stderr


def test_instances_have_no_attributes_or_weak_references(tokenizer):
    with pytest.raises(AttributeError):
        tokenizer.extra = 1
    with pytest.raises(AttributeError):
        tokenizer.encode = None
    assert not hasattr(tokenizer, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(tokenizer)


def test_instances_are_not_tracked_by_the_cycle_collector(tokenizer):
    assert not gc.is_tracked(tokenizer)


def test_default_repr_carries_the_qualified_name(tokenizer):
    assert repr(tokenizer) == f"<builtins.PyTokenizer object at {id(tokenizer):#x}>"


def test_instances_hold_their_type_until_released(definition):
    before = sys.getrefcount(PyTokenizer)
    made = [PyTokenizer(definition) for _ in range(8)]
    assert sys.getrefcount(PyTokenizer) == before + 8
    del made
    assert sys.getrefcount(PyTokenizer) == before


# --- results ----------------------------------------------------------------


def test_encode_returns_a_new_list_of_ints(tokenizer):
    first = tokenizer.encode("a b  b\ta")
    assert type(first) is list
    assert first == [1, 2, 2, 1]
    assert all(type(item) is int for item in first)
    second = tokenizer.encode("a b  b\ta")
    assert second == first and second is not first
    assert tokenizer.encode("") == []
    assert tokenizer.encode(" \t\n") == []


def test_ids_at_and_above_two_to_the_31_come_back_positive(make_tokenizer):
    tokenizer = make_tokenizer("WordPiece", {"a": 4294967295, "b": 2147483648, "c": 2147483647, "d": 0})
    assert tokenizer.encode("a b c d") == [4294967295, 2147483648, 2147483647, 0]


# --- argument binding -------------------------------------------------------


@dataclass
class EntryPoint:
    call: object
    function: str  # the name messages show
    parameter: str
    other_parameter: str  # the other entry point's parameter: no keyword here
    valid: str  # a valid argument


@pytest.fixture(params=["constructor", "encode"])
def entry_point(request, definition, tokenizer):
    if request.param == "constructor":
        return EntryPoint(PyTokenizer, "PyTokenizer.__new__()", "vocab_json_path", "text", definition)
    return EntryPoint(tokenizer.encode, "PyTokenizer.encode()", "text", "vocab_json_path", "a b")


class Holder:
    class Nested:
        pass


# PARAM stands for the entry point's parameter, OTHER for the other entry
# point's, S for a valid str. {name} and {param} fill the messages.
TAKES_TWO = "{name} takes 1 positional arguments but 2 were given"
UNEXPECTED = "{name} got an unexpected keyword argument '{keyword}'"
MULTIPLE = "{name} got multiple values for argument '{param}'"
MISSING = "{name} missing 1 required positional argument: '{param}'"
NOT_A_STR = "argument '{param}': '{type}' object cannot be converted to 'PyString'"

BINDING_CASES = [
    # (id, args, kwargs, message, message fields)
    ("two-positionals", ("S", "S"), {}, TAKES_TWO, {}),
    ("three-positionals", ("S", "S", "S"), {}, "{name} takes 1 positional arguments but 3 were given", {}),
    ("positionals-before-keywords", (1, 2), {"bogus": 1}, TAKES_TWO, {}),
    ("unexpected-keyword", (), {"bogus": "S"}, UNEXPECTED, {"keyword": "bogus"}),
    ("unexpected-beside-positional", ("S",), {"bogus": "S"}, UNEXPECTED, {"keyword": "bogus"}),
    ("unexpected-before-parameter", (), {"bogus": 1, "PARAM": "S"}, UNEXPECTED, {"keyword": "bogus"}),
    ("unexpected-after-parameter", (), {"PARAM": "S", "bogus": 1}, UNEXPECTED, {"keyword": "bogus"}),
    ("other-entry-points-keyword", (), {"OTHER": "S"}, UNEXPECTED, {"keyword": "OTHER"}),
    ("keyword-case-matters", (), {"PARAM_UPPER": "S"}, UNEXPECTED, {"keyword": "PARAM_UPPER"}),
    ("non-ascii-keyword", (), {"tëxt": "S"}, UNEXPECTED, {"keyword": "tëxt"}),
    ("unexpected-before-type-check", (1,), {"bogus": 1}, UNEXPECTED, {"keyword": "bogus"}),
    ("multiple-values", ("S",), {"PARAM": "S"}, MULTIPLE, {}),
    ("multiple-values-before-type-check", (1,), {"PARAM": 2}, MULTIPLE, {}),
    ("missing", (), {}, MISSING, {}),
    ("int", (1,), {}, NOT_A_STR, {"type": "int"}),
    ("bytes-by-keyword", (), {"PARAM": b"x"}, NOT_A_STR, {"type": "bytes"}),
    ("bytearray", (bytearray(b"x"),), {}, NOT_A_STR, {"type": "bytearray"}),
    ("none", (None,), {}, NOT_A_STR, {"type": "NoneType"}),
    ("path", (pathlib.Path("x"),), {}, NOT_A_STR, {"type": "PosixPath"}),
    ("qualified-type-name", (Holder.Nested(),), {}, NOT_A_STR, {"type": "Holder.Nested"}),
]


def resolve(value, entry_point):
    if type(value) is not str:
        return value
    placeholders = {"S": entry_point.valid, "PARAM": entry_point.parameter,
                    "OTHER": entry_point.other_parameter, "PARAM_UPPER": entry_point.parameter.upper()}
    return placeholders.get(value, value)


@pytest.mark.parametrize("args, kwargs, message, fields", [case[1:] for case in BINDING_CASES],
                         ids=[case[0] for case in BINDING_CASES])
def test_binding_errors(entry_point, args, kwargs, message, fields):
    args = tuple(resolve(value, entry_point) for value in args)
    kwargs = {resolve(key, entry_point): resolve(value, entry_point) for key, value in kwargs.items()}
    fields = {key: resolve(value, entry_point) for key, value in fields.items()}
    with pytest.raises(TypeError) as raised:
        entry_point.call(*args, **kwargs)
    assert raised.type is TypeError
    assert raised.value.args == (message.format(name=entry_point.function, param=entry_point.parameter, **fields),)


def test_keyword_that_is_not_a_string(entry_point):
    # Passed through the C API, so that no interpreter version can refuse the
    # key before the call reaches the module.
    call = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object, ctypes.py_object)(
        ("PyObject_Call", ctypes.pythonapi)
    )
    with pytest.raises(TypeError) as raised:
        call(entry_point.call, (), {1: entry_point.valid})
    assert str(raised.value) == f"{entry_point.function} keywords must be strings"


def test_keyword_forms_work_like_positional_ones(definition):
    by_position = PyTokenizer(definition)
    by_keyword = PyTokenizer(vocab_json_path=definition)
    assert by_keyword.encode(text="b a") == by_keyword.encode("b a") == by_position.encode("b a") == [2, 1]


class TextLike(str):
    def __str__(self):
        return "not what was passed"


def test_str_subclasses_are_read_as_their_text(definition):
    tokenizer = PyTokenizer(TextLike(definition))
    assert tokenizer.encode(TextLike("b a")) == [2, 1]


def test_lone_surrogates_raise_the_interpreters_unicode_error(entry_point):
    text = "a\ud800b"
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode("utf-8")
    with pytest.raises(UnicodeEncodeError) as raised:
        entry_point.call(text)
    assert raised.type is UnicodeEncodeError
    assert raised.value.args == expected.value.args
