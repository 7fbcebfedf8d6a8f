"""Ctrl-C reaches a long call: SIGINT sent to a process that is inside an
`encode` that would run for tens of minutes, or inside a construction of some
seconds, raises KeyboardInterrupt from that call, and the instance (or a
new construction) works afterwards. Each case runs in a child process that
the test signals."""

import json
import signal
import subprocess
import sys
import time

import pytest

# argv: the definition's path, the path of the text to encode (empty for a
# construction case) and the path of a small definition. It writes "started" just before
# the call, then the call's outcome and what the instance (or one built from
# the small definition after an interrupted construction) does next.
CHILD = r"""
import sys
from _runeforge import PyTokenizer

path, text_path, small = sys.argv[1:4]
text = open(text_path, encoding="utf-8").read() if text_path else ""
tokenizer = PyTokenizer(path) if text else None
try:
    print("started", flush=True)
    if tokenizer is None:
        PyTokenizer(path)
    else:
        tokenizer.encode(text)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
tokenizer = tokenizer or PyTokenizer(small)
print(tokenizer.encode("a a"), flush=True)
"""

LONG = 1_000_000
LONG_A = "a" * LONG

# A word whose walks all run down a token that the word never completes:
# about LONG**2 / 2 trie steps, tens of minutes of work.
ENCODE_CASES = {
    "wordpiece": ({"type": "WordPiece", "vocab": {"a": 0, "##a": 1, "##" + LONG_A + "b": 2}}, LONG_A),
    "unigram": ({"type": "Unigram", "vocab": {"a": 0, LONG_A + "b": 1}, "vocab_scores": [["a", -1.0]]}, LONG_A),
    # Ten million code points through the merge queue: some seconds, and the
    # text is given as the second word so that the call first passes a word.
    "bpe": ({"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]}, "a " + "ab" * 5_000_000),
}


def construction_case():
    """BPE entries that the construction encodes one by one to learn which
    are whole tokens: runs of a, each some hundred thousand code points long,
    merged by rules of equal shape, some seconds in all."""
    vocab = {"a": 0, "aa": 1, "aaaa": 2}
    vocab.update({"a" * (200_000 + n): 3 + n for n in range(150)})
    return {"type": "BPE", "vocab": vocab, "merges": ["a a", "aa aa"]}


def interrupt_child(tmp_path, model, text):
    (tmp_path / "long.json").write_text(json.dumps({"model": model}))
    (tmp_path / "small.json").write_text(json.dumps({"model": {**model, "vocab": {"a": 0}}}))
    (tmp_path / "text.txt").write_text(text, encoding="utf-8")
    text_path = str(tmp_path / "text.txt") if text else ""
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(tmp_path / "long.json"), text_path,
                              str(tmp_path / "small.json")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.5)  # well inside the call, which lasts some seconds at least
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    return child.returncode, out.splitlines(), err


@pytest.mark.parametrize("kind", sorted(ENCODE_CASES))
def test_sigint_during_a_long_encode_raises_keyboard_interrupt(tmp_path, kind):
    model, text = ENCODE_CASES[kind]
    returncode, lines, err = interrupt_child(tmp_path, model, text)
    assert (returncode, lines) == (0, ["KeyboardInterrupt", "[0, 0]"]), err


def test_sigint_during_a_long_construction_raises_keyboard_interrupt(tmp_path):
    returncode, lines, err = interrupt_child(tmp_path, construction_case(), "")
    assert (returncode, lines) == (0, ["KeyboardInterrupt", "[0, 0]"]), err
