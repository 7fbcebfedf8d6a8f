"""Per-word ids from each engine, for the agreement report.

runeforge gets groups of words joined by spaces (one call per word would rebuild
its per-call state, the BPE pair table, every time). Its concatenated ids are
cut back into words by the bytes each token spells; a group that cannot be cut
unambiguously, or that raises, is halved until single words remain.
"""

import json

GROUP = 512
WHOLE_WORD = object()  # an id that stands for the rest of the word (WordPiece UNK)
ONE_BYTE = object()  # an id that stands for one byte (Unigram UNK)


def token_pieces(definition: dict) -> tuple[dict[int, str], str, int | None]:
    """id to token string, the continuing prefix (WordPiece) and runeforge's UNK id."""
    with open(definition["runeforge_path"], encoding="utf-8") as source:
        model = json.load(source)["model"]
    vocab = model["vocab"]
    kind = model["type"]
    order = {"WordPiece": ("[UNK]", "<unk>"), "Unigram": ("<unk>", "[UNK]")}.get(kind, ())
    unk = next((vocab[t] for t in order if t in vocab), None)
    prefix = model.get("continuing_subword_prefix")
    return {i: t for t, i in vocab.items()}, "##" if prefix is None else prefix, unk


def piece_rule(definition: dict):
    """piece(id, at_word_start): the bytes the id covers, WHOLE_WORD, ONE_BYTE, or None."""
    tokens, prefix, unk = token_pieces(definition)
    kind = definition["kind"]
    raw_prefix = prefix.encode("utf-8")

    def piece(token_id: int, at_start: bool):
        if token_id == unk and kind != "BPE":
            return WHOLE_WORD if kind == "WordPiece" else ONE_BYTE
        raw = tokens[token_id].encode("utf-8")
        if kind != "WordPiece" or at_start:
            return raw
        return raw[len(raw_prefix):] if raw.startswith(raw_prefix) else None

    return piece


def align(words: list[bytes], ids: list[int], piece) -> list[list[int]] | None:
    """Cuts the ids of the joined words into per-word lists, or None if they do not fit."""
    parts, k = [], 0
    for word in words:
        position, current = 0, []
        while position < len(word):
            if k == len(ids):
                return None
            covered = piece(ids[k], position == 0)
            if covered is WHOLE_WORD:
                position = len(word) if position == 0 else -1
            elif covered is ONE_BYTE:
                position += 1
            elif covered and word.startswith(covered, position):
                position += len(covered)
            else:
                return None
            if position < 0:
                return None
            current.append(ids[k])
            k += 1
        parts.append(current)
    return parts if k == len(ids) else None


def runeforge_word_ids(encode, words: list[str], piece) -> list:
    """Each word's ids, or {"error": message} for a word that makes encode raise."""
    results: list = [None] * len(words)
    encoded = [w.encode("utf-8") for w in words]

    def solve(lo: int, hi: int) -> None:
        try:
            ids = encode(" ".join(words[lo:hi]))
        except RuntimeError as error:
            ids, failure = None, {"error": str(error)}
        if hi - lo == 1:
            results[lo] = ids if ids is not None else failure
            return
        parts = align(encoded[lo:hi], ids, piece) if ids is not None else None
        if parts is not None:
            results[lo:hi] = parts
            return
        middle = (lo + hi) // 2
        solve(lo, middle)
        solve(middle, hi)

    for start in range(0, len(words), GROUP):
        solve(start, min(len(words), start + GROUP))
    return results


def peer_word_ids(encode, words: list[str]) -> list:
    results = []
    for word in words:
        try:
            results.append(encode(word))
        except Exception as error:  # the peers raise their own exception types
            results.append({"error": f"{type(error).__name__}: {error}"})
    return results
