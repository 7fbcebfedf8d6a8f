#!/usr/bin/env python3
"""Encodes a sentence with the GPT-2 tokenizer and prints its token ids.

    python3 examples/encode_gpt2.py [SENTENCE...]

GPT-2's tokens are written in the byte-to-character alphabet of byte-level
BPE, and the module splits text at whitespace only, without the definition
file's own pre-tokenizer. So the example spells the text in that alphabet
first: each word's UTF-8 bytes become alphabet characters, every word after
the first gets the character of a space ("Ġ") in front, and the words are
joined by single spaces for the module to split. For words of letters (or of
digits, or of punctuation) separated by spaces, the ids are those of GPT-2.
"""

import functools
import sys
from pathlib import Path

from _runeforge import PyTokenizer

DEFINITION = Path(__file__).resolve().with_name("gpt2.json")


def byte_alphabet() -> list[str]:
    """The character that stands for each byte value (index = byte).

    Printable Latin-1 bytes stand for themselves; the 68 others take the code
    points from U+0100 upwards, in byte order, so a space (0x20) is "Ġ".
    """
    printable = {*range(ord("!"), ord("~") + 1), *range(ord("¡"), ord("¬") + 1), *range(ord("®"), ord("ÿ") + 1)}
    alphabet = []
    next_code_point = 0x100
    for byte in range(256):
        if byte in printable:
            alphabet.append(chr(byte))
        else:
            alphabet.append(chr(next_code_point))
            next_code_point += 1
    return alphabet


@functools.cache
def byte_table() -> dict[int, str]:
    """A str.translate table from each byte, read as a Latin-1 character, to its alphabet character."""
    return dict(enumerate(byte_alphabet()))


def to_byte_level(text: str) -> str:
    """The words of `text` in the byte-level alphabet, a space mark before all but the first.

    Decoding UTF-8 bytes as Latin-1 gives one character per byte, which a
    translation table turns into the alphabet at C speed (a corpus spelled
    byte by byte in Python would take longer than encoding it).
    """
    table = byte_table()
    spelled = " ".join(text.split()).encode("utf-8").decode("latin-1").translate(table)
    # Only the joining spaces became the space mark: a word's own bytes hold no 0x20.
    space = table[ord(" ")]
    return spelled.replace(space, " " + space)


def main(argv: list[str]) -> int:
    sentence = " ".join(argv[1:]) or "The quick brown fox jumps over the lazy dog"
    tokenizer = PyTokenizer(str(DEFINITION))
    print(tokenizer.encode(to_byte_level(sentence)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
