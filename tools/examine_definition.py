#!/usr/bin/env python3
"""Reports what the module makes of a definition file: the parts it uses (model kind,
vocabulary, merges, scores, prefix, UNK token), the parts it ignores and what ignoring
them does to the ids, and whether the file loads as it is or needs
tools/convert_definition.py first.

    python3 tools/examine_definition.py FILE [--json]
"""

import argparse
import json
import sys
from dataclasses import asdict, dataclass, field
from pathlib import Path

from definition_layout import (UNK_KEYS, UNK_ORDER, Verdict, declared_unk, judge, module_unk, quoted,
                               sections, token_ids, unk_doubts)
from definition_reading import DefinitionError, JsonObject, JsonValue, read_definition

# What leaving out each pipeline stage beside the model means for the ids.
STAGE_EFFECTS = {
    "normalizer": "text is encoded as given: no lower-casing, accent stripping or other normalization",
    "pre_tokenizer": "text is split at Unicode whitespace only",
    "post_processor": "no special tokens are put around the ids",
    "decoder": "no effect on ids (the module only encodes)",
    "added_tokens": "not matched in the text first; each is an ordinary token where `vocab` holds it",
    "truncation": "ids are never cut to a length",
    "padding": "ids are never padded",
}
# Pre-tokenizers that change the text itself, which the caller then has to do.
PRE_TOKENIZER_HINTS = {
    "ByteLevel": "text is not mapped to the byte alphabet: pass it mapped (a space is `\u0120`)",
    "Metaspace": "spaces are not turned into `\u2581`: pass words with the `\u2581` the vocabulary expects",
}
# The model keys the module reads, per kind.
USED_KEYS = {"BPE": {"type", "vocab", "merges"},
             "WordPiece": {"type", "vocab", "continuing_subword_prefix"},
             "Unigram": {"type", "vocab", "vocab_scores"}}
# What the full pipeline does with a model option that the module ignores, once it is set.
OPTION_EFFECTS = {
    "byte_fallback": "the full pipeline spells unknown characters as <0x..> byte tokens; the module {unknown}",
    "unk_token": "the full pipeline maps characters outside the vocabulary to it; the module {unknown}",
    "end_of_word_suffix": "the full pipeline marks each word's last symbol with it before merging; the module does not",
    "continuing_subword_prefix": "the full pipeline marks the symbols after a word's first with it; "
                                 "the module's BPE does not",
    "dropout": "the full pipeline skips merges at random; the module always merges",
    "ignore_merges": "the full pipeline takes a word that is a token whole; the module merges it pair by pair",
    "fuse_unk": "the module's BPE has no UNK to fuse",
}
DROPPED = {"merges": "dropped: only BPE uses merges", "vocab_scores": "dropped: only Unigram uses scores"}
UNKNOWN_CHARACTER = {"BPE": "raises", "WordPiece": "uses its own UNK", "Unigram": "uses its own UNK"}
NO_EFFECT = "no effect at this value"
LOADS, NEEDS_CONVERTER, REFUSED = "loads as it is", "needs the converter", "does not load, and the converter refuses it"
KIND_NOTES = {
    "BPE": ["equal-rank merges that overlap (runs such as `aaa`) merge in the module's queue order, "
            "not left to right",
            "a character outside the vocabulary raises RuntimeError (no UNK, no byte fallback)"],
    "WordPiece": [],
    "Unigram": ["scores are summed in 32-bit floats, so near ties may resolve the other way",
                "a character no token covers gives one UNK per UTF-8 byte, not one for the run"],
}


@dataclass
class Part:
    name: str
    value: str
    effect: str


@dataclass
class Report:
    path: str
    status: str  # LOADS, NEEDS_CONVERTER or REFUSED
    kind: str | None
    kind_reason: str
    faults: list[str]
    changes: list[str]
    refusals: list[str]  # why the converter refuses the file
    warnings: list[str]  # why a file that loads may not give the ids its model means
    uses: list[Part] = field(default_factory=list)
    ignores: list[Part] = field(default_factory=list)
    notes: list[str] = field(default_factory=list)


def summary(value: JsonValue) -> str:
    """A stage in a few words: its type, and the types of a sequence's members."""
    if isinstance(value, dict):
        members = [m for key in ("normalizers", "pretokenizers", "processors", "decoders")
                   for listed in [value.get(key)] if isinstance(listed, list) for m in listed]
        inner = ", ".join(str(m.get("type")) for m in members if isinstance(m, dict))
        return f"{value.get('type', 'object')}" + (f" ({inner})" if inner else "")
    if isinstance(value, list):
        contents = [e.get("content", "") for e in value if isinstance(e, dict)]
        return f"{len(value)} {'entry' if len(value) == 1 else 'entries'}" + (f": {quoted(contents)}" * bool(contents))
    return json.dumps(value)


def types_in(value: JsonValue) -> set[str]:
    if isinstance(value, dict):
        kind = value.get("type")
        found = {kind} if isinstance(kind, str) else set()
        return found.union(*(types_in(v) for v in value.values()))
    if isinstance(value, list):
        return set[str]().union(*(types_in(v) for v in value))
    return set()


def stage_parts(top: JsonObject) -> list[Part]:
    parts = []
    for key, value in top.items():
        if key in ("model", "version") or value in (None, [], {}):
            continue
        effect = STAGE_EFFECTS.get(key, "skipped")
        if key == "pre_tokenizer":
            effect = "; ".join([effect] + [hint for name, hint in PRE_TOKENIZER_HINTS.items()
                                           if name in types_in(value)])
        parts.append(Part(key, summary(value), effect))
    return parts


def option_effect(kind: str, key: str, value: JsonValue) -> str:
    """What ignoring a model key changes."""
    if key == "max_input_chars_per_word":
        return f"the full pipeline turns words over {value} characters into UNK; the module has no limit"
    if key in DROPPED:
        return DROPPED[key]
    if key not in OPTION_EFFECTS:
        return "skipped"
    if value in (None, False, "", 0) or (kind == "Unigram" and key == "continuing_subword_prefix"):
        return NO_EFFECT
    return OPTION_EFFECTS[key].format(unknown=UNKNOWN_CHARACTER[kind])


def unk_part(kind: str, model: JsonObject) -> Part:
    key = UNK_KEYS[kind]
    declared, _ = declared_unk(kind, model, token_ids(model))
    value = json.dumps(model[key]) if key in model else "absent"
    doubts = unk_doubts(kind, model)
    return Part(f"model.{key}", value, doubts[0] if doubts else f"agrees: {declared} is the module's UNK")


def model_parts(kind: str, model: JsonObject) -> tuple[list[Part], list[Part]]:
    ids = token_ids(model)
    spread = f", ids {min(ids.values())}..{max(ids.values())}" if ids else ""
    shared = len(ids) - len(set(ids.values()))
    uses = [Part("vocab", f"{len(ids)} tokens{spread}" + (f", {shared} sharing an id" if shared else ""),
                 "the token-to-id map")]
    merges = model.get("merges")
    vocab = model.get("vocab")
    scores = vocab if isinstance(vocab, list) else model.get("vocab_scores")
    prefix = model.get("continuing_subword_prefix")
    if kind == "BPE":
        rules = len(merges) if isinstance(merges, list) else 0
        uses.append(Part("merges", f"{rules} rules", "rank = position in the list"))
        uses.append(Part("UNK", "none", "BPE has no UNK fallback"))
    if kind == "WordPiece":
        shown = json.dumps(prefix) if isinstance(prefix, str) else '"##" (the default)'
        uses.append(Part("continuing_subword_prefix", shown, "marks every piece after a word's first"))
    if kind == "Unigram":
        count = len(scores) if isinstance(scores, list) else 0
        uses.append(Part("scores", f"{count} scores" + (" (from the vocab list)" if scores is vocab else ""),
                         "a token without a score counts -10"))
    if kind in UNK_ORDER:
        used = module_unk(kind, ids)
        order = ", then ".join(f"`{t}`" for t in UNK_ORDER[kind])
        uses.append(Part("UNK", f"`{used[0]}` id {used[1]}" if used else "none",
                         f"the module looks up {order}" + ("" if used else ": uncoverable words raise")))
    ignores = [unk_part(kind, model)] if kind in UNK_KEYS else []
    for key, value in model.items():
        if key not in USED_KEYS[kind] and key != UNK_KEYS.get(kind):
            shown = summary(value) if key in DROPPED else json.dumps(value)
            ignores.append(Part(f"model.{key}", shown, option_effect(kind, key, value)))
    return uses, ignores


def examine(path: Path) -> Report:
    source = read_definition(path)
    verdict: Verdict = judge(source)
    status = LOADS if verdict.accepted else REFUSED if verdict.refusals else NEEDS_CONVERTER
    report = Report(str(path), status, verdict.kind, verdict.kind_reason, verdict.faults, verdict.changes,
                    verdict.refusals, verdict.doubts if verdict.accepted else [])
    top, model = sections(source.document)
    if top is None or model is None or verdict.kind is None:
        return report
    report.uses, model_ignores = model_parts(verdict.kind, model)
    report.ignores = stage_parts(top) + model_ignores
    report.notes = KIND_NOTES[verdict.kind]
    return report


def render(report: Report) -> str:
    lines = [report.path, f"  layout: {report.status}"]
    lines += [f"    - {fault}" for fault in report.faults]
    if report.changes and not report.refusals:
        lines.append("  conversion: " + "; ".join(report.changes))
    for label, items in (("refused by the converter", report.refusals), ("warnings", report.warnings)):
        lines += [f"  {label}:"] * bool(items) + [f"    - {item}" for item in items]
    lines.append(f"  model kind: {report.kind} ({report.kind_reason})" if report.kind else "  model kind: unknown")
    width = max((len(p.name) for p in report.uses + report.ignores), default=0)
    for title, parts in (("used by the module", report.uses), ("ignored by the module", report.ignores)):
        if parts:
            lines.append(f"  {title}:")
            lines += [f"    {p.name:<{width}}  {p.value}: {p.effect}" for p in parts]
    if report.notes:
        lines.append("  also differs from the full pipeline:")
        lines += [f"    - {note}" for note in report.notes]
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", type=Path, metavar="FILE")
    parser.add_argument("--json", action="store_true", help="print the report as one JSON object")
    args = parser.parse_args(argv)
    try:
        report = examine(args.file)
    except DefinitionError as error:
        print(f"{args.file}: {error}", file=sys.stderr)
        return 1
    print(json.dumps(asdict(report), ensure_ascii=False, indent=1) if args.json else render(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
