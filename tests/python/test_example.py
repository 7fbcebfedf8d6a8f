"""examples/encode_gpt2.py, run as a user would, against the GPT-2 ids."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _runeforge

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


def run_example(*arguments):
    search_path = [os.path.dirname(_runeforge.__file__), os.environ.get("PYTHONPATH", "")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, search_path)))
    result = subprocess.run([sys.executable, str(EXAMPLES / "encode_gpt2.py"), *arguments],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_example_prints_the_gpt2_ids():
    assert run_example() == [464, 2068, 7586, 21831, 18045, 625, 262, 16931, 3290]
    assert run_example("hello", "world") == [31373, 995]


@pytest.fixture(scope="module")
def reference_encode():
    tokenizers = pytest.importorskip("tokenizers", reason="the Hugging Face tokenizers package is not installed")
    tokenizer = tokenizers.Tokenizer.from_file(str(EXAMPLES / "gpt2.json"))
    # Some releases encode only through a compiled form of the tokenizer.
    encoder = tokenizer.compile() if hasattr(tokenizer, "compile") else tokenizer
    return lambda text: encoder.encode(text).ids


@pytest.mark.parametrize("sentence", SENTENCES)
def test_example_agrees_with_tokenizers(reference_encode, sentence):
    assert run_example(sentence) == reference_encode(sentence)
