"""Word-by-word comparison of runeforge's ids with a peer's, with every difference
put in a named class that says why the two engines may legitimately differ."""

import json
import struct
from collections import Counter
from dataclasses import dataclass, field

from bpe_models import leftmost_order, pair_ranks, queue_order

EXAMPLES = 3
UNEXPLAINED = "unexplained"


@dataclass
class Agreement:
    words: int = 0
    equal: int = 0
    classes: Counter = field(default_factory=Counter)
    examples: dict = field(default_factory=dict)
    long_words: int = 0  # words over 100 characters (the peer's usual WordPiece limit)

    @property
    def share(self) -> float:
        return self.equal / self.words if self.words else 0.0


class ModelData:
    """What the classifiers need of a definition: tokens, merges, scores."""

    def __init__(self, runeforge_path: str, kind: str) -> None:
        with open(runeforge_path, encoding="utf-8") as source:
            model = json.load(source)["model"]
        self.kind = kind
        self.vocab: dict[str, int] = model["vocab"]
        self.tokens = {i: t for t, i in self.vocab.items()}
        self.ranks = pair_ranks(model.get("merges") or []) if kind == "BPE" else {}
        self.scores = {t: s for t, s in model.get("vocab_scores") or []}

    def spell(self, ids) -> str:
        if isinstance(ids, dict):
            return "error: " + ids["error"]
        return " | ".join(self.tokens.get(i, f"<{i}>") for i in ids)


def _f32(x: float) -> float:
    return struct.unpack("f", struct.pack("f", x))[0]


def classify_bpe(word: str, ours, theirs, data: ModelData) -> str:
    if isinstance(ours, dict):
        return "character missing from the vocabulary (runeforge raises, the peer drops or maps it)"
    by_queue = [data.vocab.get(s, -1) for s in queue_order(word, data.ranks)]
    by_left = [data.vocab.get(s, -1) for s in leftmost_order(word, data.ranks)]
    if by_queue == ours and by_left == theirs:
        return "equal-rank merges overlap (runeforge's queue order vs leftmost first)"
    return UNEXPLAINED if by_queue == ours else "unexplained: runeforge leaves its own merge order"


def path_total(ids: list[int], data: ModelData, single: bool) -> float:
    """The path's total score, in float32 as runeforge adds it, or in float64."""
    total = 0.0
    for token_id in ids:
        score = data.scores.get(data.tokens.get(token_id), -10.0)
        total = _f32(total + _f32(score)) if single else total + score
    return total


def classify_unigram(word: str, ours, theirs, data: ModelData) -> str:
    if any(c not in data.vocab for c in word):
        return "character without a single-character token (UNK rules differ)"
    if isinstance(ours, dict) or isinstance(theirs, dict):
        return UNEXPLAINED
    ours32, theirs32 = path_total(ours, data, True), path_total(theirs, data, True)
    ours64, theirs64 = path_total(ours, data, False), path_total(theirs, data, False)
    if ours32 == theirs32:
        return "tie: equal totals in float32 and float64" if ours64 == theirs64 \
            else "tie in float32 only (float64 totals differ)"
    if ours32 > theirs32 and theirs64 >= ours64:
        return "float32 rounding ranks the paths the other way"
    return UNEXPLAINED


def classify_wordpiece(word: str, ours, theirs, data: ModelData) -> str:
    if len(word) > 100:
        return "word over 100 characters"
    return UNEXPLAINED


CLASSIFIERS = {"BPE": classify_bpe, "Unigram": classify_unigram, "WordPiece": classify_wordpiece}


def differs(word: str, ours, theirs, data: ModelData) -> str:
    """The one class of a peer that merges by another rule altogether (tiktoken)."""
    return "different merge rule (by rank of the merged string)"


def compare(words: list[str], ours: list, theirs: list, data: ModelData, classify=None) -> Agreement:
    """Counts equal words and classifies the others, keeping a few examples of each class."""
    result = Agreement(words=len(words))
    classify = classify or CLASSIFIERS[data.kind]
    for word, mine, peer in zip(words, ours, theirs):
        result.long_words += len(word) > 100
        if mine == peer:
            result.equal += 1
            continue
        name = "peer raised" if isinstance(peer, dict) and not isinstance(mine, dict) \
            else classify(word, mine, peer, data)
        result.classes[name] += 1
        shown = result.examples.setdefault(name, [])
        if len(shown) < EXAMPLES:
            shown.append({"word": word, "runeforge": data.spell(mine), "peer": data.spell(peer)})
    return result


def compare_files(words_path: str, ours_path: str, theirs_path: str, data: ModelData,
                  classify=None) -> Agreement:
    def load(path: str):
        with open(path, encoding="utf-8") as source:
            return json.load(source)
    return compare(load(words_path), load(ours_path), load(theirs_path), data, classify)
