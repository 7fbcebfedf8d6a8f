"""Benchmark text: the corpora, cut into chunks and words the way every engine sees them."""

import re
from dataclasses import dataclass
from pathlib import Path

from settings import WHITESPACE

CORPORA = {
    "austen": "austen.txt",
    "kjv": "kjv.txt",
    "multilingual": "vim-tutor-multilingual.txt",
}

# Every engine gets the same chunks: whole lines joined until a chunk holds at
# least this many UTF-8 bytes. Big enough that per-call costs fade, small
# enough that no peer switches to internal parallelism.
CHUNK_BYTES = 64 * 1024

_WORD = re.compile("[^" + re.escape(WHITESPACE) + "]+")
# Lines end at line feeds only: str.splitlines() also cuts at U+001C..U+001E,
# which are no whitespace here, so a chunk border could split a word.
_LINE = re.compile("[^\n]*\n|[^\n]+")


@dataclass
class Corpus:
    name: str
    text: str

    @property
    def size(self) -> int:
        return len(self.text.encode("utf-8"))


def load_corpora(text_dir: Path, limit_bytes: int | None = None) -> list[Corpus]:
    """Reads every corpus; with limit_bytes, only its first lines up to about that size."""
    corpora = []
    for name, file_name in CORPORA.items():
        text = (text_dir / file_name).read_text(encoding="utf-8")
        if limit_bytes is not None:
            text = "".join(chunk_lines(text, limit_bytes)[:1])
        corpora.append(Corpus(name, text))
    return corpora


def split_words(text: str) -> list[str]:
    """The maximal runs of non-whitespace code points, as the encode driver cuts them."""
    return _WORD.findall(text)


def chunk_lines(text: str, chunk_bytes: int = CHUNK_BYTES) -> list[str]:
    """Whole lines joined into chunks of at least chunk_bytes UTF-8 bytes (the last may be short)."""
    chunks, current, size = [], [], 0
    for line in _LINE.findall(text):
        current.append(line)
        size += len(line.encode("utf-8"))
        if size >= chunk_bytes:
            chunks.append("".join(current))
            current, size = [], 0
    if current:
        chunks.append("".join(current))
    return chunks


def distinct_words(corpora: list[Corpus]) -> list[str]:
    """Every distinct word of the corpora, in order of first appearance."""
    return list(dict.fromkeys(w for c in corpora for w in split_words(c.text)))
