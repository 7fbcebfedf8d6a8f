"""Everything the workers read, derived once from the shared data and kept in the cache:
definition files in both layouts, text chunks and word lists in each engine's
variant (plain, mapped to the byte alphabet, raw equivalent), long words."""

import hashlib
import json
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

from byte_level import alphabet_decoder, byte_alphabet, map_text, raw_equivalent
from corpora import Corpus, chunk_lines, distinct_words, split_words
from definitions import Definition, file_digest, prepare_cached, PUBLISHED
from peers import Engine
from training import plans, train_cached

LONG_WORD = 10_000_000  # characters of the longest scaling word


@dataclass
class Prepared:
    definitions: list[Definition]
    corpora: list[dict]  # name, size, chunk files per variant
    words: dict[str, dict]  # definition name -> word-list files per variant
    long_words: dict[str, dict]  # definition name -> long-word files per variant
    short_word: dict[str, str] = field(default_factory=dict)  # a word in each variant
    notes: list[str] = field(default_factory=list)


def published_definitions(data: Path, cache: Path, names: list[str]) -> list[Definition]:
    folder = data / "tokenizers"
    return [prepare_cached(folder / f"{n}.json", cache, n, "published") for n in names
            if (folder / f"{n}.json").exists()]


def trained_definitions(corpora: list[Corpus], cache: Path, trainer: Engine | None,
                        quick: bool, notes: list[str]) -> list[Definition]:
    if trainer is None:
        notes.append("no tokenizers release with trainers: trained files left out")
        return []
    return [prepare_cached(train_cached(p, corpora, cache, trainer), cache, p.name, "trained")
            for p in plans(quick)]


def _dump(path: Path, value) -> str:
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        scratch = path.with_suffix(".tmp")
        scratch.write_text(json.dumps(value, ensure_ascii=False), encoding="utf-8")
        scratch.replace(path)
    return str(path)


def text_key(corpora: list[Corpus]) -> str:
    """A cache key of the text and of the code that cuts it."""
    texts = "|".join(c.name + ":" + hashlib.sha256(c.text.encode()).hexdigest() for c in corpora)
    code = [Path(__file__).with_name(f) for f in ("prepare.py", "corpora.py", "byte_level.py")]
    return file_digest(*code, extra=texts)


def chunk_files(corpus: Corpus, folder: Path) -> dict:
    """The corpus's chunks as each engine reads them; all variants share the chunk borders."""
    chunks = chunk_lines(corpus.text)
    alphabet = byte_alphabet()
    variants = {
        "plain": chunks,
        "mapped": [map_text(c, alphabet) for c in chunks],
        "raw": [raw_equivalent(c) for c in chunks],
    }
    files = {v: _dump(folder / f"{corpus.name}.{v}.json", value) for v, value in variants.items()}
    return {"name": corpus.name, "size": corpus.size, "chunks": files}


def mapped_words(corpora: list[Corpus]) -> list[str]:
    """The distinct words of the mapped chunks, with and without the space mark."""
    alphabet = byte_alphabet()
    words = (w for c in corpora for chunk in chunk_lines(c.text) for w in map_text(chunk, alphabet).split(" "))
    return list(dict.fromkeys(w for w in words if w))


def unmap(word: str, decoder: dict[str, int]) -> str:
    return bytes(decoder[c] for c in word).decode("utf-8")


def word_files(corpora: list[Corpus], folder: Path) -> tuple[dict, dict]:
    plain = distinct_words(corpora)
    mapped = mapped_words(corpora)
    decoder = alphabet_decoder()
    plain_files = {"plain": _dump(folder / "words.plain.json", plain)}
    mapped_files = {"mapped": _dump(folder / "words.mapped.json", mapped),
                    "raw": _dump(folder / "words.raw.json", [unmap(w, decoder) for w in mapped])}
    return plain_files, mapped_files


def coverable(definition: Definition) -> Callable[[str], bool]:
    """Whether a character can sit anywhere in a long word and still be encoded."""
    with open(definition.runeforge_path, encoding="utf-8") as source:
        model = json.load(source)["model"]
    vocab = model["vocab"]
    if definition.byte_level:
        return lambda c: c.isascii()
    if definition.kind == "WordPiece":
        prefix = model.get("continuing_subword_prefix")
        prefix = "##" if prefix is None else prefix
        return lambda c: c in vocab and prefix + c in vocab
    return lambda c: c in vocab


def long_word_files(definition: Definition, source: Corpus, folder: Path) -> dict:
    """One word without whitespace, LONG_WORD characters of the source text's coverable
    characters (repeated as needed), in the variants the engines read."""
    keep = coverable(definition)
    letters = "".join(c for w in split_words(source.text) for c in w if keep(c))
    word = (letters * (LONG_WORD // max(1, len(letters)) + 1))[:LONG_WORD]
    if definition.byte_level:
        alphabet = byte_alphabet()
        variants = {"mapped": "".join(alphabet[ord(c)] for c in word), "raw": word}
    else:
        variants = {"plain": word}
    files = {}
    for variant, text in variants.items():
        path = folder / f"long-{Path(definition.runeforge_path).parent.name}.{variant}.txt"
        if not path.exists():
            path.write_text(text, encoding="utf-8")
        files[variant] = str(path)
    return files


def prepare_all(data: Path, cache: Path, corpora: list[Corpus], trainer: Engine | None,
                quick: bool, scaling: list[str]) -> Prepared:
    """Prepares every input of a run; files already in the cache are reused."""
    notes: list[str] = []
    definitions = published_definitions(data, cache, PUBLISHED)
    definitions += trained_definitions(corpora, cache, trainer, quick, notes)
    folder = cache / "text" / text_key(corpora)
    chunked = [chunk_files(c, folder) for c in corpora]
    plain_words, byte_words = word_files(corpora, folder)
    words = {d.name: byte_words if d.byte_level else plain_words for d in definitions}
    long_words = {d.name: long_word_files(d, corpora[0], folder) for d in definitions if d.name in scaling}
    first = split_words(corpora[0].text)[0]
    short = {"plain": first, "mapped": map_text(first, byte_alphabet()), "raw": first}
    return Prepared(definitions, chunked, words, long_words, short, notes)
