"""The corpus examples, run as a user would: the ids of every line, in corpus
order, exactly as one process encoding line after line gives them."""

import sys
from pathlib import Path

import pytest

import runeforge
from _runeforge import PyTokenizer

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
sys.path.insert(0, str(EXAMPLES))

from encode_gpt2 import DEFINITION, to_byte_level  # noqa: E402

# Work units of a few bytes cut this text everywhere: inside multi-byte
# characters and CRLF pairs unless cut at newlines only. It has other line
# ends (CRLF, CR, U+2028), blank and whitespace-only lines, a line longer than
# many units, and no final newline.
TRICKY_TEXT = (
    "The quick brown fox\r\n"
    "\n"
    "  \t \n"
    "naïve café owners say déjà vu\n"
    "日本語 テキスト\rover the lazy dog\u2028wait ... what ?!\n"
    + "founded in 1998 and 2024 " * 30 + "\n"
    "Ünïcödé wörds in Straße"
)
SMALL_UNITS = ["--chunk-bytes", "7"]


def single_process_ids(corpus, definition=DEFINITION, byte_level=True):
    """The core's ids of every line (with --core)."""
    tokenizer = PyTokenizer(str(definition))
    lines = corpus.read_bytes().decode("utf-8").splitlines()
    return [tokenizer.encode(to_byte_level(line) if byte_level else line) for line in lines]


def single_process_pipeline_ids(corpus):
    """The whole pipeline's ids of every line (the default)."""
    return runeforge.Tokenizer.from_file(DEFINITION).encode_batch(corpus.read_bytes().decode("utf-8").splitlines())


@pytest.fixture
def encode_corpus(run_example, tmp_path):
    """encode(script, corpus, *options) -> ids of each line, as the example writes them."""

    def encode(script, corpus, *options):
        output = tmp_path / "ids.txt"
        summary = run_example(script, corpus, "--workers", 2, "--output", output, *options)
        ids = [[int(id_) for id_ in line.split()] for line in output.read_text().splitlines()]
        assert summary.startswith(f"{len(ids)} lines, {sum(map(len, ids))} ids, ")
        return ids

    return encode


def tricky_corpus(tmp_path, request=None):
    path = tmp_path / "tricky.txt"
    path.write_bytes((TRICKY_TEXT * 3).encode("utf-8"))
    return path


def empty_corpus(tmp_path, request):
    path = tmp_path / "empty.txt"
    path.write_bytes(b"")
    return path


def multilingual_corpus(tmp_path, request):
    """The first 64 KiB (to a newline) of the corpus of about 30 scripts; skips without the data folder."""
    text = (request.getfixturevalue("data_dir") / "text" / "vim-tutor-multilingual.txt").read_bytes()
    path = tmp_path / "multilingual.txt"
    path.write_bytes(text[: text.index(b"\n", 64 * 1024) + 1])
    return path


@pytest.mark.parametrize("make_corpus, options", [
    pytest.param(tricky_corpus, SMALL_UNITS, id="tricky-lines-7-byte-units"),
    pytest.param(empty_corpus, [], id="empty"),
    pytest.param(multilingual_corpus, ["--chunk-bytes", "1000"], id="multilingual-1000-byte-units"),
])
def test_pool_gives_the_single_process_ids(request, encode_corpus, tmp_path, make_corpus, options):
    corpus = make_corpus(tmp_path, request)
    assert encode_corpus("encode_corpus_pool.py", corpus, *options) == single_process_pipeline_ids(corpus)
    assert encode_corpus("encode_corpus_pool.py", corpus, "--core", *options) == single_process_ids(corpus)


def test_pool_with_another_definition_encodes_lines_as_they_are(encode_corpus, tmp_path, write_definition, make_model):
    vocab = {"[UNK]": 0, "the": 1, "qu": 2, "##ick": 3, "fox": 4, "dog": 5, "na": 6, "##ï": 7}
    definition = write_definition(make_model("WordPiece", vocab), name="wordpiece.json")
    corpus = tricky_corpus(tmp_path)
    ids = encode_corpus("encode_corpus_pool.py", corpus, "--core", "--definition", definition, *SMALL_UNITS)
    assert ids == single_process_ids(corpus, definition, byte_level=False)


def test_dask_gives_the_single_process_ids(encode_corpus, tmp_path):
    pytest.importorskip("distributed", reason="Dask distributed is not installed (pip install 'dask[distributed]')")
    corpus = tricky_corpus(tmp_path)
    assert encode_corpus("encode_corpus_dask.py", corpus, *SMALL_UNITS) == single_process_pipeline_ids(corpus)
    assert encode_corpus("encode_corpus_dask.py", corpus, "--core", *SMALL_UNITS) == single_process_ids(corpus)
