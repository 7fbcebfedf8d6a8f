"""How failures reach Python: the exception class of each entry point, the
outermost message alone as the one argument, and no state left behind."""

import os
import subprocess
import sys
import textwrap

import pytest

import _runeforge
from _runeforge import PyTokenizer


def assert_raised_alone(raised, exception_class, message):
    assert raised.type is exception_class
    assert raised.value.args == (message,)
    assert str(raised.value) == message
    assert raised.value.__cause__ is None
    assert raised.value.__context__ is None


# Definition file contents (bytes, written as they are) and the message of
# the ValueError each gives.
CONSTRUCTION_FAILURES = [
    ("not-utf8", b'{"model": {"type": "BPE", "vocab": {"\xff": 0}}}', "vocab file is not valid UTF-8"),
    ("empty-file", b"", "parse tokenizers.json"),
    ("malformed-json", b'{"model": {"type": "BPE", "vocab": {}}', "parse tokenizers.json"),
    ("unknown-type", b'{"model": {"type": "bpe", "vocab": {}}}', "unsupported model type: bpe"),
    ("type-with-nul", b'{"model": {"type": "BPE\\u0000", "vocab": {}}}', "unsupported model type: BPE\x00"),
    ("type-with-nul-inside", b'{"model": {"type": "a\\u0000b", "vocab": {}}}', "unsupported model type: a\x00b"),
    (
        "unigram-score-not-in-vocab",
        b'{"model": {"type": "Unigram", "vocab": {"a": 0}, "vocab_scores": [["zz", -1.0]]}}',
        "unigram score token `zz` missing from vocab table",
    ),
]


@pytest.mark.parametrize("contents, message", [case[1:] for case in CONSTRUCTION_FAILURES],
                         ids=[case[0] for case in CONSTRUCTION_FAILURES])
def test_construction_failure_is_value_error(write_raw_definition, contents, message):
    path = write_raw_definition(contents)
    with pytest.raises(ValueError) as raised:
        PyTokenizer(path)
    assert_raised_alone(raised, ValueError, message)


@pytest.mark.parametrize("path_suffix", ["missing.json", "", "dir/\x00/x.json", "naïve ✓.json"],
                         ids=["missing", "directory", "nul-in-path", "non-ascii"])
def test_unreadable_path_message_holds_the_path_whole(tmp_path, path_suffix):
    path = str(tmp_path / path_suffix) if path_suffix else str(tmp_path)
    with pytest.raises(ValueError) as raised:
        PyTokenizer(path)
    assert_raised_alone(raised, ValueError, f"failed to read file `{path}`")


def test_empty_path_is_value_error():
    with pytest.raises(ValueError) as raised:
        PyTokenizer("")
    assert_raised_alone(raised, ValueError, "failed to read file ``")


def test_failed_construction_allocates_no_instance(write_raw_definition):
    path = write_raw_definition(b"{")
    before = sys.getrefcount(PyTokenizer)
    for _ in range(8):
        with pytest.raises(ValueError):
            PyTokenizer(path)
    assert sys.getrefcount(PyTokenizer) == before


def test_escaped_lone_surrogate_in_a_message_stays_a_value_error(write_raw_definition):
    # Whether the JSON reader refuses the escape or passes it on, the failure
    # is reported as the constructor's ValueError, never as a decoding error.
    path = write_raw_definition(b'{"model": {"type": "\\ud800", "vocab": {}}}')
    with pytest.raises(ValueError) as raised:
        PyTokenizer(path)
    assert raised.type is ValueError
    assert len(raised.value.args) == 1
    assert raised.value.__cause__ is None


# (model type, vocab, extra model keys, text whose last word fails, message)
ENCODE_FAILURES = [
    ("WordPiece", {"a": 1}, {}, "a x",
     "word `x` contains out-of-vocabulary subwords and no UNK token is specified"),
    ("WordPiece", {"a": 1}, {}, "a x\x00y",
     "word `x\x00y` contains out-of-vocabulary subwords and no UNK token is specified"),
    ("Unigram", {"a": 1}, {"vocab_scores": [["a", -1.0]]}, "a ax", "unigram tokenization failed for `ax`"),
    ("BPE", {"a": 1}, {}, "a x", 'unknown token: "x"'),
    ("BPE", {"a": 1}, {}, "a ax", 'merged token not in vocab: "x"'),
]


@pytest.mark.parametrize("type_, vocab, model_keys, text, message", ENCODE_FAILURES,
                         ids=["wordpiece", "wordpiece-nul", "unigram", "bpe-unknown", "bpe-merged"])
def test_encode_failure_is_runtime_error_and_leaves_the_instance_usable(
    make_tokenizer, type_, vocab, model_keys, text, message
):
    tokenizer = make_tokenizer(type_, vocab, **model_keys)
    with pytest.raises(RuntimeError) as raised:
        tokenizer.encode(text)
    assert_raised_alone(raised, RuntimeError, message)
    assert tokenizer.encode("a  a") == [1, 1]


def test_exceptions_raised_while_handling_another_keep_no_cause(make_tokenizer):
    tokenizer = make_tokenizer("WordPiece", {"a": 1})
    try:
        raise KeyError("earlier")
    except KeyError:
        with pytest.raises(RuntimeError) as raised:
            tokenizer.encode("x")
    assert raised.value.__cause__ is None
    assert raised.value.args == ("word `x` contains out-of-vocabulary subwords and no UNK token is specified",)


# Runs in a child process: it lowers the address-space limit, which would
# starve the test runner itself.
MEMORY_SCRIPT = textwrap.dedent(
    """
    import resource, sys
    from _runeforge import PyTokenizer

    definition, large_definition = sys.argv[1], sys.argv[2]
    tokenizer = PyTokenizer(definition)
    text = "a " * (48 << 20)  # ids need four bytes per two bytes of text

    def address_space():
        with open("/proc/self/status") as status:
            line = next(line for line in status if line.startswith("VmSize:"))
        return int(line.split()[1]) * 1024

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (16 << 20), hard))
    outcomes = []
    for attempt in (lambda: tokenizer.encode(text), lambda: PyTokenizer(large_definition)):
        try:
            attempt()
            outcomes.append("succeeded")
        except MemoryError as error:
            outcomes.append(f"MemoryError{error.args}")
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    outcomes.append(repr(tokenizer.encode("a a")))
    print(";".join(outcomes))
    """
)


def test_exhausted_memory_is_memory_error_and_leaves_instances_intact(write_definition, make_model):
    resource = pytest.importorskip("resource", reason="no resource module to limit memory")
    if resource.getrlimit(resource.RLIMIT_AS)[1] != resource.RLIM_INFINITY:
        pytest.skip("the address-space limit is already capped here")
    if not os.path.exists("/proc/self/status"):
        pytest.skip("no /proc/self/status to measure the address space")
    definition = write_definition(make_model("WordPiece", {"[UNK]": 0, "a": 1}))
    # A vocabulary too large to build within a few megabytes of headroom.
    large = write_definition(make_model("WordPiece", {f"token{i}": i for i in range(400_000)}), name="large.json")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(_runeforge.__file__), os.environ.get("PYTHONPATH", "")]))
    result = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, definition, large],
                            capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "MemoryError();MemoryError();[1, 1]"
