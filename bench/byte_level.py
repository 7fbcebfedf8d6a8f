"""The byte-to-character alphabet of byte-level BPE files such as GPT-2's.

Such a vocabulary spells every byte as one printable character (a space is
"Ġ"), so text must be mapped before a whitespace-splitting engine sees it.
"""

from corpora import split_words

SPACE_MARK = "\u0120"  # "Ġ": the byte 0x20 in the alphabet


def byte_alphabet() -> list[str]:
    """The character standing for each byte value 0..255.

    Printable Latin-1 bytes stand for themselves; the rest (controls, space,
    DEL, NBSP, soft hyphen) are given the code points from U+0100 on, in byte order.
    """
    keep = [*range(0x21, 0x7F), *range(0xA1, 0xAD), *range(0xAE, 0x100)]
    alphabet, extra = [""] * 256, 0
    for byte in range(256):
        if byte in keep:
            alphabet[byte] = chr(byte)
        else:
            alphabet[byte] = chr(0x100 + extra)
            extra += 1
    return alphabet


def alphabet_decoder() -> dict[str, int]:
    """The inverse of byte_alphabet: alphabet character to byte value."""
    return {char: byte for byte, char in enumerate(byte_alphabet())}


def token_bytes(token: str, decoder: dict[str, int]) -> bytes:
    """The raw bytes a byte-level token spells."""
    return bytes(decoder[c] for c in token)


def map_word(word: str, alphabet: list[str], after_space: bool) -> str:
    """One word in the alphabet, with the space mark when a space precedes it."""
    mapped = "".join(alphabet[b] for b in word.encode("utf-8"))
    return SPACE_MARK + mapped if after_space else mapped


def map_text(text: str, alphabet: list[str]) -> str:
    """The words of text in the alphabet, joined by plain spaces.

    Every word but the first carries the space mark, as if the words had been
    separated by single spaces; the raw equivalent is raw_equivalent(text).
    """
    words = split_words(text)
    return " ".join(map_word(w, alphabet, i > 0) for i, w in enumerate(words))


def raw_equivalent(text: str) -> str:
    """The text a byte-level engine (tiktoken) reads to do the same work as on map_text."""
    return " ".join(split_words(text))
