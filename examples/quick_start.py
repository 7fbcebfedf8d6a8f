#!/usr/bin/env python3
"""The token ids a published model expects, from its definition file.

    python3 examples/quick_start.py [SENTENCE...]

Loads the shipped GPT-2 file (gpt2.json) with runeforge.Tokenizer, which
applies the file's whole pipeline (here GPT-2's pattern and byte-level
alphabet), then prints the ids of a sentence, its tokens, the text decoded
back, and the ids of several texts encoded at once on every core. With numpy
installed it also shows the ids as an array that shares runeforge's memory.
"""

import sys
from pathlib import Path

import runeforge

DEFINITION = Path(__file__).resolve().with_name("gpt2.json")


def main(argv: list[str]) -> int:
    sentence = " ".join(argv[1:]) or "Hello, world! runeforge gives GPT-2's ids."
    tokenizer = runeforge.Tokenizer.from_file(DEFINITION)
    ids = tokenizer.encode(sentence)
    print("ids:    ", ids)
    print("tokens: ", tokenizer.tokenize(sentence))
    print("decoded:", repr(tokenizer.decode(ids)))
    print("batch:  ", tokenizer.encode_batch([sentence, "A second text.", ""]))
    try:
        import numpy
    except ImportError:
        return 0
    array = numpy.asarray(tokenizer.encode_to_array(sentence))
    print("array:  ", array, array.dtype)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
