"""Text of a stream of ids as they arrive, such as a model's output, one or a few ids per step.

Decoding each id alone gives the wrong text: one character may span several tokens (a byte-level
file spells "é" as two byte tokens, each decoding to U+FFFD alone), and decoders join neighbours
(WordPiece glues "##" tokens to the one before). So a step decodes the ids since the last text it
returned together with that text's own ids, and returns what the decode adds after that text;
nothing while the decode ends with an incomplete character. This is the reference's stream, step
for step, including its error when a decode no longer starts with text already returned.
"""

import operator
from collections.abc import Iterable

from runeforge._native import Tokenizer

_REPLACEMENT = "\ufffd"


class DecodeStream:
    """Decodes a stream of token ids into text as the ids arrive.

    `ids` are the prompt before the stream: decoded as context, their text never returned.
    """

    def __init__(self, tokenizer: Tokenizer, ids: Iterable[int] | None = None,
                 skip_special_tokens: bool = False) -> None:
        if not isinstance(tokenizer, Tokenizer):
            raise TypeError(f"expected a runeforge.Tokenizer, got {type(tokenizer).__name__}")
        self._tokenizer = tokenizer
        self._skip = bool(skip_special_tokens)
        self._ids: list[int] = _id_list(ids) if ids is not None else []
        self._prefix = ""  # the text of self._ids[:self._prefix_count], already returned or the prompt's
        self._prefix_count = 0

    def step(self, id: int | Iterable[int]) -> str | None:
        """Adds the next id (or a list of ids) and returns the new text, or None while the text
        ends with an incomplete character."""
        new_ids = _id_list(id) if isinstance(id, Iterable) else [operator.index(id)]
        if not self._prefix and self._ids:
            # The prompt's text, once it ends with a whole character.
            prompt = self._decode(self._ids)
            if not prompt.endswith(_REPLACEMENT):
                self._prefix, self._prefix_count = prompt, len(self._ids)
        self._ids.extend(new_ids)
        decoded = self._decode(self._ids)
        if decoded.endswith(_REPLACEMENT) or _utf8_length(decoded) <= _utf8_length(self._prefix):
            return None
        if not decoded.startswith(self._prefix):
            raise ValueError(f"Invalid prefix encountered while decoding stream. Token ID: {self._ids[-1]}, "
                             f"Expected prefix: '{self._prefix}', Actual string: '{decoded}'")
        new_text = decoded[len(self._prefix):]
        del self._ids[:self._prefix_count]
        self._prefix, self._prefix_count = self._decode(self._ids), len(self._ids)
        return new_text

    def _decode(self, ids: list[int]) -> str:
        return self._tokenizer.decode(ids, skip_special_tokens=self._skip)


def _id_list(ids: Iterable[int]) -> list[int]:
    """The ids as ints (each through __index__); TypeError for anything else, text included."""
    if isinstance(ids, (str, bytes)):
        raise TypeError(f"expected ids as ints, got {type(ids).__name__}")
    return [operator.index(value) for value in ids]


def _utf8_length(text: str) -> int:
    return len(text) if text.isascii() else len(text.encode("utf-8", "surrogatepass"))
