"""Writes oracle cases for model_oracle_test: per definition file of the data
folder, a definition holding only its model (and, for byte-level BPE, a
ByteLevel pre-tokenizer that only spells, so that a whole text is one piece),
and the pieces with the ids the reference tokenizer gives for them.

    PYTHONPATH=/tmp/tok1 python3 make_model_cases.py OUT_DIR [DATA_DIR]

Pieces: the words of the real corpora (alone and as the pre-tokenizers of
each family spell them), every vocabulary entry, random words from the
corpora's characters, long words and runs of one repeated pair.
A byte-level piece that two entries name (one written in the alphabet, one
with its characters as they are: gpt-neox's runs of spaces) is left out:
the reference picks between them by its hash order, anew in every process.
Each case line is the piece as hex, a tab, and the ids separated by spaces.
"""

import json
import os
import random
import sys
from pathlib import Path

from tokenizers import Tokenizer

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "bench"))
from byte_level import alphabet_decoder  # noqa: E402

def unspell(token, decoder):
    """The text a byte-level entry stands for (characters outside the alphabet
    as themselves), or None when its bytes are no UTF-8."""
    raw = bytearray()
    for c in token:
        raw += bytes([decoder[c]]) if c in decoder else c.encode()
    try:
        return raw.decode()
    except UnicodeDecodeError:
        return None


def model_only(definition):
    model = definition["model"]
    pre = definition.get("pre_tokenizer") or {}
    members = pre.get("pretokenizers", [pre]) if pre.get("type") == "Sequence" else [pre]
    byte_level = any(m.get("type") == "ByteLevel" for m in members if m)
    document = {"model": model}
    if byte_level:
        document["pre_tokenizer"] = {"type": "ByteLevel", "add_prefix_space": False, "use_regex": False,
                                     "trim_offsets": False}
    return document, byte_level


def kind_of(model):
    if "type" in model:
        return model["type"]
    if "merges" in model:
        return "BPE"
    if "continuing_subword_prefix" in model:
        return "WordPiece"
    return "Unigram"


def corpus_words(data):
    words = set()
    for path in sorted((data / "text").glob("*.txt")):
        text = path.read_text(encoding="utf-8")
        words.update(text.split())
    return sorted(words)


def pieces_for(kind, byte_level, words, vocab_tokens, rng):
    pieces = set()
    for w in words:
        pieces.add(w)
        if byte_level:
            pieces.add(" " + w)
        if kind == "Unigram":
            pieces.add("\u2581" + w)
    pieces.update(vocab_tokens)
    chars = sorted({c for w in words[:20000] for c in w})
    for _ in range(3000):
        n = rng.randint(1, 12)
        pieces.add("".join(rng.choice(chars) for _ in range(n)))
    for _ in range(200):
        n = rng.randint(40, 320)
        pieces.add("".join(rng.choice(chars) for _ in range(n)))
    for w in rng.sample(words, 200):
        pieces.add(w * rng.randint(3, 40))
    for unit in ["a", "aa", "ab", "l", "e", "0", "1", "!", "\u2581", " ", "é", "中", "😀", "\u0301"]:
        for count in [2, 3, 4, 5, 7, 8, 31, 32, 33, 47, 48, 49, 50, 64, 100, 301]:
            pieces.add(unit * count)
    pieces.discard("")
    return sorted(pieces)


def main():
    out = Path(sys.argv[1])
    data = Path(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("RUNEFORGE_DATA", "/work/shared/data"))
    out.mkdir(parents=True, exist_ok=True)
    decoder = alphabet_decoder()
    words = corpus_words(data)
    for path in sorted((data / "tokenizers").glob("*.json")):
        definition = json.loads(path.read_text(encoding="utf-8"))
        document, byte_level = model_only(definition)
        kind = kind_of(definition["model"])
        vocab = definition["model"]["vocab"]
        tokens = [t for t, _ in vocab] if isinstance(vocab, list) else list(vocab)
        ambiguous = set()
        if byte_level:
            tokens = [t for t in (unspell(t, decoder) for t in tokens) if t]
            seen = set()
            for t in tokens:
                (ambiguous if t in seen else seen).add(t)
        rng = random.Random(path.name)
        pieces = [p for p in pieces_for(kind, byte_level, words, tokens, rng) if p not in ambiguous]
        text = json.dumps(document, ensure_ascii=False)
        tok = Tokenizer.from_str(text).compile()
        encodings = tok.encode_batch(pieces, add_special_tokens=False)
        stem = path.stem
        (out / f"{stem}.json").write_text(text, encoding="utf-8")
        with open(out / f"{stem}.cases", "w", encoding="ascii") as f:
            for piece, encoding in zip(pieces, encodings):
                f.write(piece.encode().hex() + "\t" + " ".join(map(str, encoding.ids)) + "\n")
        print(stem, kind, "byte-level" if byte_level else "", len(pieces), "pieces")


if __name__ == "__main__":
    main()
