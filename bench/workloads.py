"""The model-only phase on three workloads, each in fresh worker processes taking turns:

- repeat: one 1 MB text (the corpus's first piece) encoded again and again, after a warm-up
  call: the peers' caches across calls count in their favour, as they would for their users;
- stream: the whole corpus (the three texts) once, in pieces of about 1 MB cut at whitespace,
  each piece new to the tokenizer;
- lines: the corpus's first 100,000 lines, each encoded once: the fixed cost of a call and of
  a short text.

Each engine gets the same pieces in its own spelling (bench/README.md): byte-level files
the byte alphabet, tiktoken the raw equivalent."""

import hashlib
import json
import re
import statistics
from pathlib import Path

import measure
from byte_level import byte_alphabet, map_text, raw_equivalent
from corpora import Corpus

PIECE_BYTES = 1 << 20
LINE_COUNT = 100_000
REPEATS = 10
WORKLOADS = ("repeat", "stream", "lines")
_BREAK = re.compile(rb"[\t\n\v\f\r ]")


def cut_at_whitespace(text: str, size: int = PIECE_BYTES) -> list[str]:
    """Pieces of at least size UTF-8 bytes (the last may be short), each ending just before an
    ASCII whitespace byte, which is always a character boundary; together they are the text."""
    data, pieces, start = text.encode("utf-8"), [], 0
    while start < len(data):
        found = _BREAK.search(data, start + size)
        end = found.start() if found else len(data)
        pieces.append(data[start:end].decode("utf-8"))
        start = end
    return pieces


def prepare(corpora: list[Corpus], cache: Path) -> dict:
    """Every workload's texts in the three spellings, written once into the cache."""
    text = "".join(c.text for c in corpora)
    key = hashlib.sha256(f"{PIECE_BYTES} {LINE_COUNT}\n{text}".encode()).hexdigest()[:16]
    folder = cache / "workloads" / key
    pieces = cut_at_whitespace(text)
    plain = {"repeat": pieces[:1], "stream": pieces, "lines": text.split("\n")[:LINE_COUNT]}
    alphabet = byte_alphabet()
    spellings = {"plain": lambda t: t, "mapped": lambda t: map_text(t, alphabet), "raw": raw_equivalent}
    folder.mkdir(parents=True, exist_ok=True)
    paths: dict = {}
    for workload, texts in plain.items():
        for variant, spell in spellings.items():
            path = folder / f"{workload}.{variant}.json"
            if not path.exists():
                scratch = path.with_suffix(".tmp")
                scratch.write_text(json.dumps([spell(t) for t in texts], ensure_ascii=False), encoding="utf-8")
                scratch.replace(path)
            paths.setdefault(workload, {})[variant] = str(path)
    sizes = {w: sum(len(t.encode()) for t in texts) for w, texts in plain.items()}
    return {"paths": paths, "bytes": sizes, "pieces": len(pieces), "repeats": REPEATS}


def run(engines, definitions, text: dict, runs: int, results: dict, errors: list[str], log) -> None:
    """Round by round, every workload, every engine in a fresh process in turn."""
    for definition in definitions:
        served = [e for e in engines if measure.serves(e, definition)]
        samples: dict = {w: {e.label: [] for e in served} for w in WORKLOADS}
        for round_number in range(1, runs + 1):
            for workload in WORKLOADS:
                for engine in served:
                    log(f"workloads {definition.name} {workload} with {engine.label}, round {round_number} of {runs}")
                    job = {"type": "workload", "definition": definition.to_json(), "workload": workload,
                           "texts": text["paths"][workload], "repeats": text["repeats"]}
                    records, error = measure.run_job(engine, job, 3600)
                    if error:
                        errors.append(f"workloads {definition.name} {workload}, {engine.label}: {error}")
                    samples[workload][engine.label] += [r for r in records if "seconds" in r]
        results["workloads"][definition.name] = {
            workload: {label: summarize(got, text["bytes"][workload]) for label, got in by_engine.items() if got}
            for workload, by_engine in samples.items()}


def summarize(records: list[dict], size: int) -> dict:
    """MB/s of the median round, with the slowest and fastest rounds: the spread."""
    speeds = sorted(size / r["seconds"] / 1e6 for r in records)
    return {"mb_s": statistics.median(speeds), "low": speeds[0], "high": speeds[-1], "ids": records[0]["ids"],
            "crc32": records[0]["crc32"], "rounds": len(speeds)}


def table(results: dict) -> list[str]:
    """Markdown: one row per file and workload, MB/s (low-high) per engine, and runeforge's
    ratio over the fastest peer of the row."""
    found = results.get("workloads") or {}
    if not found:
        return []
    labels = list(dict.fromkeys(label for w in found.values() for e in w.values() for label in e))
    lines = ["| file | workload | " + " | ".join(labels) + " | × fastest peer |",
             "|---|---|" + "---|" * len(labels) + "---|"]
    for name, workloads in found.items():
        for workload, by_engine in workloads.items():
            cells = [f"{by_engine[l]['mb_s']:.1f} ({by_engine[l]['low']:.1f}-{by_engine[l]['high']:.1f})"
                     if l in by_engine else "—" for l in labels]
            ours = next((v["mb_s"] for l, v in by_engine.items() if l.startswith("runeforge")), None)
            peers = [v["mb_s"] for l, v in by_engine.items() if not l.startswith("runeforge")]
            ratio = f"{ours / max(peers):.2f}×" if ours and peers else "—"
            lines.append(f"| {name} | {workload} | " + " | ".join(cells) + f" | {ratio} |")
    return lines
