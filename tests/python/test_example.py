"""examples/encode_gpt2.py, run as a user would, against the GPT-2 ids."""

import json
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# Words of letters, digits or punctuation separated by single spaces: the
# texts on which splitting at spaces agrees with GPT-2's own pre-tokenizer.
SENTENCES = [
    "hello world",
    "The quick brown fox jumps over the lazy dog",
    "supercalifragilisticexpialidocious antidisestablishmentarianism",
    "naïve café owners say déjà vu",
    "Ünïcödé wörds in Straße",
    "日本語 テキスト",
    "founded in 1998 and 2024",
    "wait ... what ?!",
]


@pytest.fixture
def run_gpt2_example(run_example):
    return lambda *words: json.loads(run_example("encode_gpt2.py", *words))


def test_example_prints_the_gpt2_ids(run_gpt2_example):
    assert run_gpt2_example() == [464, 2068, 7586, 21831, 18045, 625, 262, 16931, 3290]
    assert run_gpt2_example("hello", "world") == [31373, 995]


@pytest.fixture(scope="module")
def reference_encode():
    tokenizers = pytest.importorskip("tokenizers", minversion="1.0", reason="the peer, tokenizers>=1.0, is not installed")
    encoder = tokenizers.Tokenizer.from_file(str(EXAMPLES / "gpt2.json")).compile()
    return lambda text: encoder.encode(text).ids


@pytest.mark.parametrize("sentence", SENTENCES)
def test_example_agrees_with_tokenizers(run_gpt2_example, reference_encode, sentence):
    assert run_gpt2_example(sentence) == reference_encode(sentence)


def test_quick_start_prints_the_ids_tokens_and_text_of_the_whole_pipeline(run_example):
    lines = dict(line.split(":", 1) for line in run_example("quick_start.py", "Hello,", "world!").splitlines())
    assert json.loads(lines["ids"]) == [15496, 11, 995, 0]
    assert lines["tokens"].strip() == str(["Hello", ",", "Ġworld", "!"])
    assert lines["decoded"].strip() == repr("Hello, world!")
    assert json.loads(lines["batch"])[0] == [15496, 11, 995, 0]
