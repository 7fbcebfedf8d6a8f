"""Hostile use of runeforge.Tokenizer: broken definitions, huge and odd inputs, many threads on the
published files, Ctrl-C and a memory limit in child processes, and a loop that must not leak.

Every outcome must be a Python exception of the documented class (or the right ids): never a crash.
"""

import json
import threading

import pytest

import runeforge

WORDPIECE = {"type": "WordPiece", "vocab": {"[UNK]": 0, "a": 1, "##b": 2}, "unk_token": "[UNK]",
             "continuing_subword_prefix": "##", "max_input_chars_per_word": 100}
TOKEN = {"id": 3, "content": "x", "single_word": False, "lstrip": False, "rstrip": False, "normalized": False,
         "special": True, "control": False}


def definition(**sections):
    return json.dumps({"model": WORDPIECE, **sections})


# Definitions refused at load, and what the message must name: the field and where it stands.
BAD_DEFINITIONS = {
    "model missing": ('{"normalizer": null}', "`model`"),
    "vocab of the wrong type": (json.dumps({"model": {**WORDPIECE, "vocab": 3}}), "`model.vocab`"),
    "unk_token a number": (json.dumps({"model": {**WORDPIECE, "unk_token": 3}}), "`model.unk_token`"),
    "unknown model type": (json.dumps({"model": {**WORDPIECE, "type": "Bigram"}}), "Bigram"),
    "unknown normalizer": (definition(normalizer={"type": "Rot13"}), "Rot13"),
    "nested unknown normalizer": (
        definition(normalizer={"type": "Sequence", "normalizers": [{"type": "NFC"}, {"type": "Rot13"}]}),
        "normalizers[1]"),
    "unknown pre-tokenizer": (definition(pre_tokenizer={"type": "Sentences"}), "Sentences"),
    "split behavior": (definition(pre_tokenizer={"type": "Split", "pattern": {"String": " "},
                                                 "behavior": "Scatter", "invert": False}),
                       "`pre_tokenizer.behavior`: unknown split behavior `Scatter`"),
    "bad pattern": (definition(pre_tokenizer={"type": "Split", "pattern": {"Regex": "(a"},
                                              "behavior": "Isolated", "invert": False}), "(a"),
    "unknown decoder": (definition(decoder={"type": "Morse"}), "Morse"),
    "unknown post-processor": (definition(post_processor={"type": "Wrap"}), "Wrap"),
    "added token without content": (definition(added_tokens=[{**TOKEN, "content": None}]), "content"),
    "added token id a string": (definition(added_tokens=[{**TOKEN, "id": "3"}]), "`added_tokens[0].id`"),
    "added tokens an object": (definition(added_tokens={}), "`added_tokens`"),
    "added token flag a string": (definition(added_tokens=[{**TOKEN, "lstrip": "no"}]), "lstrip"),
    "top level an array": ("[]", "object"),
    "syntax fault on line 3": ('{\n"model":\n  {"type": ,}}', "line 3"),
    "trailing garbage": (definition() + " x", "line 1"),
    "empty": ("", "line 1"),
}


@pytest.mark.parametrize("name", BAD_DEFINITIONS)
def test_bad_definitions_are_refused_with_their_place(name):
    text, named = BAD_DEFINITIONS[name]
    with pytest.raises(ValueError) as raised:
        runeforge.Tokenizer.from_str(text)
    assert named in str(raised.value)


# Calls given a lone surrogate, each of ours beside the oracle's call it mirrors (our calls to an array
# mirror the calls to a list), as (module, tokenizer) -> result. The encode methods raise TypeError (its
# cause the UnicodeEncodeError) as the oracle's do; token_to_id and from_str raise UnicodeEncodeError.
SURROGATE_CALLS = {
    "text": (lambda m, t: t.encode("a\ud800b"), lambda m, t: t.encode("a\ud800b")),
    "pair": (lambda m, t: t.encode("a", "\ud800"), lambda m, t: t.encode(("a", "\ud800"))),
    "pair as one argument": (lambda m, t: t.encode(["\udfff", "a"]), lambda m, t: t.encode(["\udfff", "a"])),
    "special tokens as text": (lambda m, t: t.encode("x\ud800", encode_special_tokens=True),
                               lambda m, t: t.encode("x\ud800", encode_special_tokens=True)),
    "to array": (lambda m, t: t.encode_to_array("\udfff"), lambda m, t: t.encode("\udfff")),
    "batch": (lambda m, t: t.encode_batch(["a", "\ud800"]), lambda m, t: t.encode_batch(["a", "\ud800"])),
    "batch of pairs": (lambda m, t: t.encode_batch([("a", "b"), ("a", "\ud800")]),
                       lambda m, t: t.encode_batch([("a", "b"), ("a", "\ud800")])),
    "batch to array": (lambda m, t: t.encode_batch_to_array(["a", "\ud800"]),
                       lambda m, t: t.encode_batch(["a", "\ud800"])),
    "tokenize": (lambda m, t: t.tokenize("\ud800"), lambda m, t: t.tokenize("\ud800")),
    "token_to_id": (lambda m, t: t.token_to_id("\ud800"), lambda m, t: t.token_to_id("\ud800")),
    "from_str": (lambda m, t: m.Tokenizer.from_str('{"model": "\ud800"}'),
                 lambda m, t: m.Tokenizer.from_str('{"model": "\ud800"}')),
}


@pytest.mark.parametrize("name", SURROGATE_CALLS)
def test_lone_surrogates_raise_what_the_oracle_raises(oracle, name):
    ours, theirs = SURROGATE_CALLS[name]
    with pytest.raises(Exception) as expected:
        theirs(oracle, oracle.Tokenizer.from_str(definition()).compile())
    with pytest.raises(Exception, match="surrogates not allowed") as raised:
        ours(runeforge, runeforge.Tokenizer.from_str(definition()))
    assert raised.type is expected.type
    if raised.type is TypeError:
        assert "must be a str without lone surrogates" in str(raised.value)
        assert isinstance(raised.value.__cause__, UnicodeEncodeError)


def test_a_file_name_with_a_surrogate_escape_stands_for_its_bytes():
    """The name's bytes are looked up, as os.fsencode gives them, and the reason is the operating system's."""
    with pytest.raises(ValueError, match="No such file or directory"):
        runeforge.Tokenizer.from_file("\udcff.json")


FAMILIES = ["bert-base-uncased", "gpt2", "t5-base", "deepseek-v3"]


@pytest.fixture(scope="module")
def published(data_dir):
    """name -> our tokenizer of that published file (loaded once)."""
    return {name: runeforge.Tokenizer.from_file(data_dir / "tokenizers" / f"{name}.json") for name in FAMILIES}


def corpus_lines(data_dir, count):
    lines = []
    for path in sorted((data_dir / "text").iterdir()):
        if path.is_file():
            lines += path.read_text(encoding="utf-8", errors="replace").splitlines()[:count]
    return [line for line in lines if line][:count]


@pytest.mark.parametrize("name", FAMILIES)
def test_many_threads_on_one_instance_give_the_single_threaded_ids(published, data_dir, name):
    tokenizer = published[name]
    texts = corpus_lines(data_dir, 300) + ["<s>[CLS] x</s> <|endoftext|>" * 3, "", " ", "é" * 40]
    expected = [tokenizer.encode(text) for text in texts]
    failures = []
    start = threading.Barrier(12)

    def work(n):
        start.wait()
        for round_ in range(3):
            got = tokenizer.encode_batch(texts, threads=1 + (n + round_) % 4) if n % 2 else [
                tokenizer.encode(text) for text in texts]
            if got != expected:
                failures.append(n)

    workers = [threading.Thread(target=work, args=(n,)) for n in range(12)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert not failures


HUGE = {
    "one 4 MB word": "a" * 4_000_000,
    "4 MB of one emoji sequence": "👩🏽‍🚀" * 250_000,
    "4 MB of spaces": " " * 4_000_000,
    "4 MB of combining marks": "e" + "\u0301" * 2_000_000,
    "4 MB of added-token text": "<|endoftext|></s>[SEP]" * 200_000,
}


@pytest.mark.parametrize("text", HUGE.values(), ids=HUGE.keys())
@pytest.mark.parametrize("name", FAMILIES)
def test_huge_inputs(published, name, text):
    """Huge texts of one kind encode (alone and in a batch, alike) and decode without error."""
    tokenizer = published[name]
    ids = tokenizer.encode(text, add_special_tokens=False)
    assert isinstance(tokenizer.decode(ids), str)
    flat, offsets = tokenizer.encode_batch_to_array([text, text], add_special_tokens=False)
    assert list(offsets) == [0, len(ids), 2 * len(ids)] and flat.tolist()[len(ids):] == ids


INTERRUPT = """
import os, signal, sys, threading, time, runeforge
tokenizer = runeforge.Tokenizer.from_file(sys.argv[1])
line = "Hello, wörld! " * 1000
texts = [line] * 200
before = tokenizer.encode_batch(texts[:3])
stretch = "Naïve words, one stretch: no line break, no added token. " * 800_000
def call():
    if sys.argv[2] == "encode":
        tokenizer.encode(line * 5_000)
    elif sys.argv[2] == "one long stretch":  # Ctrl-C within its normalization or pre-tokenization
        tokenizer.encode(stretch)
    else:
        tokenizer.encode_batch(texts * 500, threads=2)
signal.setitimer(signal.ITIMER_REAL, 0.05 if sys.argv[2] == "one long stretch" else 0.3)
signal.signal(signal.SIGALRM, lambda *_: os.kill(os.getpid(), signal.SIGINT))
start = time.monotonic()
try:
    call()
    print("finished")
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start)
assert tokenizer.encode_batch(texts[:3]) == before
"""


@pytest.mark.parametrize("call", ["encode", "encode_batch", "one long stretch"])
@pytest.mark.parametrize("name", ["gpt2", "t5-base", "bert-base-uncased"])
def test_ctrl_c_leaves_the_instance_usable(run_python, data_dir, name, call):
    done = run_python("-c", INTERRUPT, data_dir / "tokenizers" / f"{name}.json", call)
    assert done.returncode == 0, done.stderr.decode()
    outcome = done.stdout.decode().split()
    if outcome[0] == "finished":
        pytest.skip("the call finished before Ctrl-C came")
    assert outcome[0] == "interrupted"


MEMORY_LIMIT = """
import resource, sys, runeforge
path, megabytes = sys.argv[1], int(sys.argv[2])
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
limit = used + megabytes * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    tokenizer = runeforge.Tokenizer.from_file(path)
    tokenizer.encode("Hello, wörld! " * 200_000)
    tokenizer.encode_batch(["Hello, wörld! " * 2_000] * 200, threads=4)
    tokenizer.decode(list(range(100)) * 10_000)
    print("fine")
except MemoryError:
    print("MemoryError")
"""


@pytest.mark.parametrize("megabytes", [8, 16, 24, 32, 48, 64, 128, 256])
@pytest.mark.parametrize("name", ["gpt2", "t5-base"])
def test_memory_limit_gives_memory_error(run_python, data_dir, name, megabytes):
    done = run_python("-c", MEMORY_LIMIT, data_dir / "tokenizers" / f"{name}.json", megabytes)
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    assert done.stdout.decode().split() in (["fine"], ["MemoryError"])


LEAK_LOOP = """
import json, sys, runeforge
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
broken = [text[:len(text) // 2], json.dumps({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]},
                                             "normalizer": {"type": "Rot13"}})]

def round_():
    tokenizer = runeforge.Tokenizer.from_str(text)
    ids = tokenizer.encode("Hello, wörld! <|endoftext|> </s> " * 50, "second")
    tokenizer.encode_batch(["Hello there"] * 50, threads=3)
    tokenizer.encode_batch_to_array(["Hello there"] * 5)
    tokenizer.decode(ids + [2**32 - 1])
    tokenizer.decode_batch([ids] * 3)
    for bad in broken:
        try:
            runeforge.Tokenizer.from_str(bad)
        except ValueError:
            pass
    for call in (lambda: tokenizer.encode(3), lambda: tokenizer.encode("\\ud800"), lambda: tokenizer.decode([-1])):
        try:
            call()
        except (TypeError, ValueError, OverflowError):
            pass
    try:
        runeforge.Tokenizer.from_file(path + ".missing")
    except ValueError:
        pass

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096

for _ in range(5):
    round_()
before = resident()
for _ in range(int(sys.argv[2])):
    round_()
print(resident() - before)
"""


@pytest.mark.parametrize("name", ["gpt2", "t5-base", "bert-base-uncased"])
def test_nothing_leaks(run_python, data_dir, name):
    """A loop of loads, encodes, decodes and errors keeps the resident memory flat; a leak of even a
    small part of the file per load would grow it by far more than the loose bound."""
    done = run_python("-c", LEAK_LOOP, data_dir / "tokenizers" / f"{name}.json", 40)
    assert done.returncode == 0, done.stderr.decode()
    assert int(done.stdout) < 48 * 2**20
