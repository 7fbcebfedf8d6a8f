"""Uses of the module as mypy --strict must judge them; checked, never run.

A line marked `# type: ignore[code]` must be an error of that code: under
--strict an ignore that silences nothing is itself an error.
"""

from pathlib import Path
from typing import assert_type

import _runeforge
from _runeforge import PyTokenizer

tokenizer = PyTokenizer("tokenizer.json")
assert_type(PyTokenizer(vocab_json_path="tokenizer.json"), PyTokenizer)
assert_type(tokenizer.encode("some text"), list[int])
assert_type(tokenizer.encode(text="some text"), list[int])
assert_type(_runeforge.__all__, list[str])

PyTokenizer(b"tokenizer.json")  # type: ignore[arg-type]
PyTokenizer(Path("tokenizer.json"))  # type: ignore[arg-type]
PyTokenizer()  # type: ignore[call-arg]
tokenizer.encode(b"some text")  # type: ignore[arg-type]
tokenizer.encode("some", "text")  # type: ignore[call-arg]
tokenizer.vocab  # type: ignore[attr-defined]


class Derived(PyTokenizer):  # type: ignore[misc]
    pass
