"""What the module makes of a definition file's `model` section: which kind it runs,
whether the file loads as it is, and whether the rewrite into the layout it accepts
(type stated, `vocab` an object of ids, Unigram scores in `vocab_scores`) means the
same tokenizer."""

import json
from collections import Counter
from collections.abc import Iterable
from dataclasses import dataclass, field

from definition_reading import JsonObject, JsonValue, Source

KINDS = ("BPE", "WordPiece", "Unigram")
# The module's model record; its positional (array) form lists them in this order.
MODEL_FIELDS = ("type", "vocab", "merges", "vocab_scores", "continuing_subword_prefix")
# The module's UNK: the first of these tokens that the vocabulary holds.
UNK_ORDER = {"WordPiece": ("[UNK]", "<unk>"), "Unigram": ("<unk>", "[UNK]")}
# The key that declares a file's own UNK, which the module does not read.
UNK_KEYS = {"WordPiece": "unk_token", "Unigram": "unk_id"}
# A WordPiece file that leaves out `unk_token` means this one.
DEFAULT_WORDPIECE_UNK = "[UNK]"
MAX_ID = 2**32 - 1
SHOWN = 3  # examples quoted in a message

# The keys that writers of each kind put beside `vocab` (and `vocab_scores`, the
# module's own). WordLevel is listed so that a file that may be one is not taken for
# WordPiece.
KIND_KEYS: dict[str, frozenset[str]] = {
    "BPE": frozenset({"merges", "dropout", "unk_token", "continuing_subword_prefix", "end_of_word_suffix",
                      "fuse_unk", "byte_fallback", "ignore_merges"}),
    "WordPiece": frozenset({"unk_token", "continuing_subword_prefix", "max_input_chars_per_word"}),
    "WordLevel": frozenset({"unk_token"}),
    "Unigram": frozenset({"unk_id", "byte_fallback", "vocab_scores"}),
}
WRITTEN_KEYS = frozenset().union(*KIND_KEYS.values())


@dataclass
class Verdict:
    kind: str | None  # the kind the module runs, stated or inferred
    kind_reason: str
    faults: list[str]  # why the file does not load as it is; empty: it does
    doubts: list[str]  # why the module's ids would not be those the model section means
    blockers: list[str] = field(default_factory=list)  # why the converter cannot rewrite it
    changes: list[str] = field(default_factory=list)  # what the converter changes
    converted: JsonObject | None = None  # the rewritten document, when there is one

    @property
    def accepted(self) -> bool:
        return not self.faults

    @property
    def refusals(self) -> list[str]:
        """Why the converter refuses; empty for an accepted file and for a faithful rewrite."""
        return [] if self.accepted else self.blockers + self.doubts


def quoted(items: Iterable[object]) -> str:
    listed = list(items)
    text = ", ".join(f"`{item}`" for item in listed[:SHOWN])
    return text + (f" and {len(listed) - SHOWN} more" if len(listed) > SHOWN else "")


def record(value: JsonValue, fields: tuple[str, ...]) -> JsonObject | None:
    """An object record, or the module's positional form of it (nulls leave fields out)."""
    if isinstance(value, dict):
        return value
    if isinstance(value, list) and len(value) == len(fields):
        return {name: item for name, item in zip(fields, value) if item is not None}
    return None


def unserved(kind: JsonValue) -> str:
    return f"model type {json.dumps(kind)} is not one the module serves ({', '.join(KINDS)})"


def sections(document: JsonValue) -> tuple[JsonObject | None, JsonObject | None]:
    """The document's record and its model record, in object or positional form."""
    top = record(document, ("model",))
    return top, record(top.get("model"), MODEL_FIELDS) if top is not None else None


def is_id(value: JsonValue) -> bool:
    return isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= MAX_ID


def is_number(value: JsonValue) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def token_ids(model: JsonObject) -> dict[str, int]:
    """The vocabulary as the module sees it after conversion: ids by position for a list."""
    vocab = model.get("vocab")
    if isinstance(vocab, list):
        return {entry[0]: i for i, entry in enumerate(vocab)
                if isinstance(entry, list) and entry and isinstance(entry[0], str)}
    if isinstance(vocab, dict):
        return {token: i for token, i in vocab.items() if isinstance(i, int) and is_id(i)}
    return {}


def module_unk(kind: str | None, ids: dict[str, int]) -> tuple[str, int] | None:
    for token in UNK_ORDER.get(kind or "", ()):
        if token in ids:
            return token, ids[token]
    return None


def _merge_faults(merges: JsonValue) -> list[str]:
    if merges is None:
        return []
    if not isinstance(merges, list):
        return ["`merges` is not an array"]
    unreadable = [i for i, rule in enumerate(merges)
                  if not isinstance(rule, str)
                  and not (isinstance(rule, list) and len(rule) == 2 and all(isinstance(p, str) for p in rule))]
    return [f"merge rules at positions {quoted(unreadable)} are neither \"left right\" strings nor "
            "[left, right] pairs"] if unreadable else []


def _score_faults(scores: JsonValue, kind: str | None, ids: dict[str, int]) -> list[str]:
    if scores is None:
        return []
    if not isinstance(scores, list):
        return ["`vocab_scores` is not an array"]
    pairs = [entry for entry in scores
             if isinstance(entry, list) and len(entry) == 2 and isinstance(entry[0], str) and is_number(entry[1])]
    if len(pairs) != len(scores):
        return [f"entries of `vocab_scores` that are not [token, number] pairs: {len(scores) - len(pairs)}"]
    missing = [token for token, _ in pairs if kind == "Unigram" and token not in ids]
    return [f"`vocab_scores` names tokens that `vocab` lacks: {quoted(missing)}"] if missing else []


def layout_faults(source: Source, document: JsonValue) -> list[str]:
    """Why the module would refuse the document; empty when it loads."""
    faults = ["the file starts with a byte-order mark"] if source.byte_order_mark else []
    top, model = sections(document)
    if top is None:
        return faults + ["the document is not a JSON object"]
    if "model" in source.repeated_keys(top):
        faults.append("`model` is given twice")
    if model is None:
        return faults + ["there is no `model` object"]
    twice = [key for key in source.repeated_keys(model) if key in MODEL_FIELDS]
    if twice:
        faults.append(f"keys given twice in `model`: {quoted(twice)}")
    kind = model.get("type")
    if "type" not in model:
        faults.append("`model.type` is missing")
    elif kind not in KINDS:
        faults.append(unserved(kind))
    vocab = model.get("vocab")
    if "vocab" not in model:
        faults.append("`model.vocab` is missing")
    elif isinstance(vocab, list):
        faults.append("`vocab` is a list of [token, score] pairs, not an object of ids")
    elif not isinstance(vocab, dict):
        faults.append("`vocab` is not an object")
    else:
        bad = [token for token, i in vocab.items() if not is_id(i)]
        if bad:
            faults.append(f"ids of {quoted(bad)} in `vocab` are not integers 0..{MAX_ID}")
    faults += _merge_faults(model.get("merges"))
    faults += _score_faults(model.get("vocab_scores"), kind if isinstance(kind, str) else None, token_ids(model))
    prefix = model.get("continuing_subword_prefix")
    if prefix is not None and not isinstance(prefix, str):
        faults.append("`continuing_subword_prefix` is not a string")
    return faults


@dataclass
class Inferred:
    kind: str | None  # None: no kind, or more than one, fits
    reason: str


def infer_kind(model: JsonObject) -> Inferred:
    """The kind an older writer meant, from the shape of `vocab` and the keys beside it."""
    vocab = model.get("vocab")
    if isinstance(vocab, list):
        shape, shaped = "a list of [token, score] pairs", {"Unigram"}
    elif isinstance(vocab, dict):
        shape, shaped = "an object", set(KIND_KEYS)
    else:
        return Inferred(None, "cannot infer the model type: `vocab` is neither an object nor a list")
    keys = set(model) - {"type", "vocab"}
    known = sorted(keys & WRITTEN_KEYS)
    required = {"BPE": "merges" in model, "Unigram": isinstance(vocab, list) or "vocab_scores" in model}
    fits = [kind for kind, allowed in KIND_KEYS.items()
            if kind in shaped and allowed.issuperset(known) and required.get(kind, True)]
    evidence = f"`vocab` is {shape} and the model has " + (", ".join(f"`{k}`" for k in known) or "no other key")
    unknown = sorted(keys - WRITTEN_KEYS)
    if unknown:
        evidence += f" (and {quoted(unknown)}, which no writer uses, left out)"
    if len(fits) > 1:
        return Inferred(None, f"cannot infer the model type: {evidence}, which fits {' and '.join(fits)} alike; "
                              "state it in `model.type`")
    if not fits:
        return Inferred(None, f"cannot infer the model type: {evidence}, which fits no kind")
    if fits[0] not in KINDS:
        return Inferred(None, f"{evidence}: only {fits[0]} fits, which the module does not serve")
    return Inferred(fits[0], f"inferred: {evidence}, which fits {fits[0]} only")


def stated_kind(model: JsonObject) -> Inferred:
    kind = model.get("type")
    if isinstance(kind, str) and kind in KINDS:
        return Inferred(kind, "stated in `model.type`")
    return Inferred(None, unserved(kind))


def unigram_list_blockers(vocab: list[JsonValue], model: JsonObject) -> list[str]:
    """Why the list cannot become an object of ids by position and `vocab_scores`."""
    blockers = []
    if "vocab_scores" in model:
        blockers.append("`vocab` is a list and `vocab_scores` is given too: the scores would be read twice")
    malformed = [i for i, entry in enumerate(vocab)
                 if not (isinstance(entry, list) and len(entry) == 2 and isinstance(entry[0], str))]
    if malformed:
        blockers.append(f"`vocab` entries at positions {quoted(malformed)} are not [token, score] pairs")
        return blockers
    pairs = [entry for entry in vocab if isinstance(entry, list)]
    not_numbers = [entry[0] for entry in pairs if not is_number(entry[1])]
    if not_numbers:
        blockers.append(f"scores of {quoted(not_numbers)} are not numbers")
    repeated = [token for token, count in Counter(entry[0] for entry in pairs).items() if count > 1]
    if repeated:
        blockers.append(f"tokens listed more than once in `vocab`: {quoted(repeated)}; "
                        "an object of ids cannot hold two ids for one token")
    return blockers


def declared_unk(kind: str, model: JsonObject, ids: dict[str, int]) -> tuple[str, int | None]:
    """What the file says its UNK is (a description, and the id), for WordPiece and Unigram."""
    if kind == "WordPiece":
        token = model.get(UNK_KEYS[kind], DEFAULT_WORDPIECE_UNK)
        if not isinstance(token, str):
            return "no `unk_token`", None
        return f"`unk_token` `{token}`", ids.get(token)
    unk_id = model.get(UNK_KEYS[kind])
    if not isinstance(unk_id, int) or isinstance(unk_id, bool):
        return "no `unk_id`", None
    named = [token for token, i in ids.items() if i == unk_id]
    return f"`unk_id` {unk_id} ({quoted(named) or 'no token'})", unk_id if named else None


def unk_doubts(kind: str | None, model: JsonObject) -> list[str]:
    """Whether the module's UNK (found by name) is the one the file declares."""
    if kind not in UNK_ORDER:
        return []
    ids = token_ids(model)
    unk_id = model.get("unk_id")
    if kind == "Unigram" and unk_id is not None and (not isinstance(unk_id, int) or isinstance(unk_id, bool)):
        return ["`unk_id` is not an integer"]
    declared, declared_id = declared_unk(kind, model, ids)
    used = module_unk(kind, ids)
    if (used[1] if used else None) == declared_id:
        return []
    names = " or ".join(f"`{t}`" for t in UNK_ORDER[kind])
    if used is None:
        return [f"the file declares {declared} as UNK, but the module takes {names} as {kind} UNK and the vocabulary "
                "has neither: words the file maps to UNK would raise instead"]
    module_side = f"the module takes `{used[0]}` (id {used[1]}) as {kind} UNK"
    if declared_id is None:
        return [f"the file declares {declared} and so no usable UNK, but {module_side}: words the file cannot "
                "encode would get UNK ids instead of an error"]
    return [f"the file declares {declared} as UNK, but {module_side}: unknown text would get another id"]


def merge_doubts(kind: str | None, merges: JsonValue) -> list[str]:
    """"left right" strings the module would split other than the writer meant."""
    if kind != "BPE" or not isinstance(merges, list):
        return []
    unclear = [rule for rule in merges if isinstance(rule, str)
               and (rule.count(" ") != 1 or rule.startswith(" ") or rule.endswith(" "))]
    if not unclear:
        return []
    shown = quoted(repr(rule) for rule in unclear)
    return [f"{len(unclear)} merge rules are strings without exactly one inner space ({shown}): the pair they "
            "name is unclear (the module splits at the first space, or takes the whole string as the left part)"]


def rewrite(document: JsonObject, model: JsonObject, kind: str) -> tuple[JsonObject, list[str]]:
    """The document with the model in the accepted layout, every other key kept in its place."""
    changes = []
    rewritten: JsonObject = {}
    if "type" not in model:
        rewritten["type"] = kind
        changes.append(f"`model.type` {json.dumps(kind)} added")
    for key, value in model.items():
        if key == "vocab" and isinstance(value, list):
            pairs = [entry for entry in value if isinstance(entry, list)]
            rewritten["vocab"] = {str(entry[0]): i for i, entry in enumerate(pairs)}
            rewritten["vocab_scores"] = [[entry[0], entry[1]] for entry in pairs]
            changes.append(f"the list `vocab` turned into an object of {len(pairs)} ids by position "
                           "plus `vocab_scores`")
        else:
            rewritten[key] = value
    return {key: rewritten if key == "model" else value for key, value in document.items()}, changes


def judge(source: Source) -> Verdict:
    document = source.document
    top, model = sections(document)
    inferred = stated_kind(model) if model is not None and "type" in model else infer_kind(model or {})
    kind = inferred.kind
    doubts = unk_doubts(kind, model or {}) + merge_doubts(kind, (model or {}).get("merges"))
    verdict = Verdict(kind, inferred.reason, layout_faults(source, document), doubts)
    if verdict.accepted:
        return verdict
    objects = isinstance(document, dict) and isinstance(document.get("model"), dict)
    if not objects or top is None or model is None:
        verdict.blockers.append("the converter rewrites a JSON object holding a `model` object only: "
                                + "; ".join(verdict.faults))
        return verdict
    repeated = source.repeated_keys(top) + source.repeated_keys(model)
    if repeated:
        verdict.blockers.append(f"keys given twice in the document or its `model`: {quoted(repeated)}")
    if inferred.kind is None:
        verdict.blockers.append(inferred.reason)
        return verdict
    vocab = model.get("vocab")
    if isinstance(vocab, list):
        if inferred.kind != "Unigram":
            verdict.blockers.append(f"`vocab` is a list, which only a Unigram model has, but the type is "
                                    f"{inferred.kind}")
            return verdict
        verdict.blockers += unigram_list_blockers(vocab, model)
    if verdict.blockers:
        return verdict
    converted, changes = rewrite(top, model, inferred.kind)
    if source.byte_order_mark:
        changes.append("byte-order mark dropped")
    # What the rewrite does not touch (ids, merges, types the module does not serve) is
    # still at fault in its result.
    verdict.blockers += layout_faults(Source(converted, b"", False), converted)
    verdict.changes, verdict.converted = changes, converted
    return verdict
