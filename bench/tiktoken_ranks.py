"""A tiktoken ranks table made from a BPE definition's vocabulary and merges.

tiktoken merges byte strings by the rank of the merged string, not by rule:
the table gives every single byte a rank first, then (for a vocabulary of
whole characters) every leading part of a multi-byte character, so that
characters are assembled before any real merge; then the result of each merge
rule in rule order. For a byte-level file whose ids follow its merge order
(GPT-2) the ranks are the file's own token order.
"""

import base64
import json
from pathlib import Path

from byte_level import alphabet_decoder, token_bytes

# The same words as the whitespace split: \s is the White_Space property in
# tiktoken's regex engine. A byte-level engine also takes the one space before
# a word, which the mapped text spells as the space mark.
PATTERN_PLAIN = r"\S+"
PATTERN_BYTE_LEVEL = r" ?\S+"


class _RankTable:
    def __init__(self) -> None:
        self.ranks: dict[bytes, int] = {}

    def add(self, piece: bytes) -> None:
        if piece not in self.ranks:
            self.ranks[piece] = len(self.ranks)


def build_ranks(model: dict, byte_level: bool) -> tuple[dict[bytes, int], dict[int, int]]:
    """The mergeable ranks and the map from rank to the file's token id (where one exists)."""
    decoder = alphabet_decoder() if byte_level else None
    spell = (lambda t: token_bytes(t, decoder)) if byte_level else (lambda t: t.encode("utf-8"))
    vocab: dict[str, int] = model["vocab"]
    singles = sorted((t for t in vocab if len(t) == 1), key=vocab.__getitem__)
    table = _RankTable()
    if byte_level:
        for token in singles:
            table.add(spell(token))
    for byte in range(256):
        table.add(bytes([byte]))
    if not byte_level:
        _add_character_parts(table, [spell(t) for t in singles])
    for left, right in (_split_merge(m) for m in model.get("merges") or []):
        table.add(spell(left) + spell(right))
    rank_to_id = {}
    for token, token_id in vocab.items():
        raw = _spellable(token, spell)
        if raw in table.ranks:
            rank_to_id[table.ranks[raw]] = token_id
    return table.ranks, rank_to_id


def _add_character_parts(table: _RankTable, characters: list[bytes]) -> None:
    """Leading parts of multi-byte characters, shorter parts first, whole characters last."""
    for length in (2, 3, 4):
        for raw in characters:
            if len(raw) >= length:
                table.add(raw[:length])


def _spellable(token: str, spell) -> bytes | None:
    try:
        return spell(token)
    except KeyError:
        return None


def _split_merge(merge) -> tuple[str, str]:
    if isinstance(merge, str):
        left, right = merge.split(" ", 1)
        return left, right
    return merge[0], merge[1]


def write_tiktoken_files(model: dict, byte_level: bool, ranks_path: Path, meta_path: Path) -> None:
    """Writes the ranks in tiktoken's file format, and the rank-to-id map and pattern beside it."""
    ranks, rank_to_id = build_ranks(model, byte_level)
    lines = (base64.b64encode(piece).decode("ascii") + " " + str(rank) for piece, rank in ranks.items())
    ranks_path.write_text("\n".join(lines) + "\n", encoding="ascii")
    meta = {
        "pattern": PATTERN_BYTE_LEVEL if byte_level else PATTERN_PLAIN,
        "rank_to_id": {str(r): i for r, i in rank_to_id.items()},
    }
    meta_path.write_text(json.dumps(meta), encoding="utf-8")
