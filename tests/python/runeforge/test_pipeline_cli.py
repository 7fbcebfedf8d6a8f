"""python3 -m runeforge encode: the ids, offsets and description files, the units, the width of the
ids, standard input, and the errors a user meets."""

import json
from array import array

import pytest

import runeforge

VOCAB = {"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "hello": 3, "world": 4, "日本": 5}  # split at whitespace
SPECIAL = [{"id": i, "content": c, "special": True, "single_word": False, "lstrip": False, "rstrip": False,
            "normalized": False} for i, c in ((1, "[CLS]"), (2, "[SEP]"))]


def definition(vocab):
    model = {"type": "WordPiece", "vocab": vocab, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
             "max_input_chars_per_word": 100}
    return {"model": model, "added_tokens": SPECIAL,
            "pre_tokenizer": {"type": "WhitespaceSplit"},
            "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 2], "cls": ["[CLS]", 1]}}


def read_output(out):
    description = json.loads((out.parent / (out.name + ".json")).read_text())
    ids = array({"uint16": "H", "uint32": "I"}[description["dtype"]], out.read_bytes())
    offsets = array("Q", (out.parent / (out.name + ".offsets")).read_bytes())
    entries = [ids[offsets[i]:offsets[i + 1]].tolist() for i in range(len(offsets) - 1)]
    return description, entries


@pytest.fixture
def corpus(tmp_path):
    first, second = tmp_path / "first.txt", tmp_path / "second.txt"
    first.write_bytes("hello\nworld[SEP]hello\r\n\n日本\n".encode())
    second.write_bytes(b"hello world\nhello")  # the last line has no line end
    return [first, second]


@pytest.mark.parametrize("special", [True, False], ids=["special", "plain"])
def test_every_line_of_every_input(run_python, write_json, corpus, tmp_path, special):
    path = write_json(definition(VOCAB))
    out = tmp_path / "ids.bin"
    flags = [] if special else ["--no-special-tokens"]
    done = run_python("-m", "runeforge", "encode", "--tokenizer", path, *corpus, "-o", out, "--threads", "2", *flags)
    assert done.returncode == 0, done.stderr.decode()
    description, entries = read_output(out)
    lines = ["hello", "world[SEP]hello", "", "日本", "hello world", "hello"]
    tokenizer = runeforge.Tokenizer.from_file(path)
    assert entries == tokenizer.encode_batch(lines, add_special_tokens=special)
    size = sum(p.stat().st_size for p in corpus)
    assert description == {"dtype": "uint16", "entries": 6, "ids": sum(map(len, entries)), "bytes": size,
                           "unit": "line", "add_special_tokens": special, "tokenizer": path,
                           "inputs": [str(p) for p in corpus]}
    summary = done.stderr.decode()
    assert "MB/s" in summary and "ids per byte" in summary and "\r" not in summary  # no bar off a terminal


def test_files_as_entries_and_standard_input(run_python, write_json, corpus, tmp_path):
    path = write_json(definition(VOCAB))
    tokenizer = runeforge.Tokenizer.from_file(path)
    texts = [p.read_text(encoding="utf-8") for p in corpus]
    done = run_python("-m", "runeforge", "encode", "--tokenizer", path, *corpus, "-o", tmp_path / "a", "--by", "file")
    assert done.returncode == 0, done.stderr.decode()
    assert read_output(tmp_path / "a")[1] == tokenizer.encode_batch(texts)
    done = run_python("-m", "runeforge", "encode", "--tokenizer", path, "-o", tmp_path / "b", "-q",
                      stdin=corpus[1].read_bytes())
    assert done.returncode == 0 and done.stderr == b""
    assert read_output(tmp_path / "b")[1] == tokenizer.encode_batch(["hello world", "hello"])


def test_ids_past_16_bits_are_written_in_32(run_python, write_json, tmp_path):
    vocab = {**VOCAB, "far": 70000, **{f"t{i}": i for i in range(6, 70000)}}
    path = write_json(definition(vocab))
    source = tmp_path / "in.txt"
    source.write_text("far\nhello\n")
    done = run_python("-m", "runeforge", "encode", "--tokenizer", path, source, "-o", tmp_path / "out", "-q")
    assert done.returncode == 0, done.stderr.decode()
    description, entries = read_output(tmp_path / "out")
    assert description["dtype"] == "uint32" and entries == [[1, 70000, 2], [1, 3, 2]]


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--tokenizer", "{missing}"], "No such file or directory"),
        (["--tokenizer", "{tokenizer}", "{missing}"], "missing.txt: No such file or directory"),
        (["--tokenizer", "{tokenizer}", "{latin1}"], "latin1.txt: not UTF-8 at byte 9"),
        (["--tokenizer", "{tokenizer}", "--threads", "0"], "--threads must be at least 1"),
        (["{latin1}"], "the following arguments are required: --tokenizer"),
    ],
    ids=["no tokenizer file", "no input file", "input not UTF-8", "no threads", "no --tokenizer"],
)
def test_errors(run_python, write_json, tmp_path, arguments, message):
    latin1 = tmp_path / "latin1.txt"
    latin1.write_bytes("hello\ncaf\u00e9\n".encode("latin-1"))
    names = {"tokenizer": write_json(definition(VOCAB)), "missing": tmp_path / "missing.txt", "latin1": latin1}
    filled = [argument.format(**names) for argument in arguments]
    done = run_python("-m", "runeforge", "encode", *filled, "-o", tmp_path / "out")
    assert done.returncode != 0 and message in done.stderr.decode()
