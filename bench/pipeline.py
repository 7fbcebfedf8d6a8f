"""The whole pipeline against the reference: a published file's every component (added tokens,
normalizer, pre-tokenizer, model, post-processor), runeforge.Tokenizer against tokenizers 1.x
compiled, on one file of each family in the data.

Three workloads on the same text: the corpora streamed once in pieces of about 1 MB (cut at line
ends) and their lines encoded one by one, both on one thread, and all lines in one encode_batch
on every core. Each round runs every engine once, each in a fresh process (load, memory, then the
workloads in that order), the engines taking turns; figures are medians over the rounds, and the
ids of every workload are compared by count and checksum.
"""

import hashlib
import json
import statistics
from dataclasses import dataclass
from pathlib import Path

import measure
from corpora import Corpus, chunk_lines
from peers import Engine, pinned_path, probe, revision, runeforge_path

FAMILIES = [("BERT", "bert-base-uncased"), ("GPT-2", "gpt2"), ("GPT-NeoX", "gpt-neox-olmo"),
            ("DeepSeek", "deepseek-v3"), ("T5", "t5-base"), ("XLNet", "xlnet-base-cased")]
REFERENCE = "tokenizers==1.0.0"  # fetched into the cache when the installed release is older
PIECE_BYTES = 1 << 20
WORKLOADS = ["stream", "lines", "batch"]
GOALS = {"stream": 2.0, "lines": 2.0, "batch": 1.5}  # least speed ratio over the reference


@dataclass
class PipelineEngine(Engine):
    def env(self) -> dict[str, str]:
        """Without the one-thread settings of the other phases: the reference's encode_batch
        runs on its whole pool here, and the worker sets one thread for the other workloads."""
        env = super().env()
        for key in ("RAYON_NUM_THREADS", "TOKENIZERS_PARALLELISM"):
            env.pop(key, None)
        return env


def find_pipeline_engines(cache: Path, fetch: bool) -> tuple[list[Engine], list[str]]:
    """runeforge's package (from the same place as its module) and a reference of 1.0 or later."""
    engines, notes = [], []
    ours = runeforge_path("python", "runeforge/_native*.so")
    version = probe("runeforge-pipeline", ours, "hasattr(runeforge, 'Tokenizer')")
    if version is None:
        notes.append("runeforge.Tokenizer does not import: the pipeline phase left out")
        return [], notes
    label = f"runeforge {revision() if ours else version}"  # a build tree shadows any installed version
    engines.append(PipelineEngine(label, "runeforge-pipeline", ours))
    for path in ([], pinned_path(cache, REFERENCE, fetch)):
        if path is None:
            continue
        version = probe("tokenizers-pipeline", path, "int(tokenizers.__version__.split('.')[0]) >= 1")
        if version is not None:
            engines.append(PipelineEngine(f"tokenizers {version}", "tokenizers-pipeline", path))
            return engines, notes
    notes.append(f"no tokenizers 1.x imports ({REFERENCE} could not be fetched): the pipeline phase left out")
    return [], notes


def prepare_text(corpora: list[Corpus], cache: Path) -> dict:
    """The pieces and lines of the corpora, written once into the cache: paths and sizes."""
    text = "".join(c.text for c in corpora)
    key = hashlib.sha256(f"{PIECE_BYTES}\n{text}".encode()).hexdigest()[:16]
    folder = cache / "pipeline" / key
    pieces = [p for c in corpora for p in chunk_lines(c.text, PIECE_BYTES)]
    lines = text.split("\n")
    paths = {"pieces": folder / "pieces.json", "lines": folder / "lines.json"}
    folder.mkdir(parents=True, exist_ok=True)
    for name, value in (("pieces", pieces), ("lines", lines)):
        if not paths[name].exists():
            scratch = paths[name].with_suffix(".tmp")
            scratch.write_text(json.dumps(value, ensure_ascii=False), encoding="utf-8")
            scratch.replace(paths[name])
    return {"pieces": str(paths["pieces"]), "lines": str(paths["lines"]), "bytes": len(text.encode()),
            "piece_count": len(pieces), "line_count": len(lines)}


def run_pipeline(engines: list[Engine], data: Path, text: dict, runs: int, names: list[str] | None,
                 results: dict, errors: list[str], log) -> None:
    for family, name in FAMILIES:
        path = data / "tokenizers" / f"{name}.json"
        if (names and name not in names) or not path.exists():
            continue
        job = {"type": "pipeline", "definition": {"path": str(path)}, "runs": runs,
               "pieces": text["pieces"], "lines": text["lines"]}
        rounds: dict[str, list] = {e.label: [] for e in engines}
        for round_number in range(1, runs + 1):
            for engine in engines:
                log(f"pipeline {name} with {engine.label}, round {round_number} of {runs}")
                records, error = measure.run_job(engine, job, 3600)
                rounds[engine.label].append(records)
                if error:
                    errors.append(f"pipeline {name}, {engine.label}: {error}")
        results["pipeline"][name] = {"family": family, **{
            label: summarize(got, text["bytes"]) for label, got in rounds.items()}}


def summarize(rounds: list[list[dict]], size: int) -> dict:
    records = [r for got in rounds for r in got]
    out: dict = {}
    for workload in WORKLOADS:
        passes = [r for r in records if r.get("workload") == workload]
        if passes:
            seconds = [r["seconds"] for r in passes]
            out[workload] = {"mb_s": size / statistics.median(seconds) / 1e6, "seconds": seconds,
                             "ids": passes[0]["ids"], "crc32": passes[0]["crc32"],
                             "stable": len({(r["ids"], r["crc32"]) for r in passes}) == 1}
    constructions = [s for r in records if "construct" in r for s in r["construct"]]
    if constructions:
        out["construct"] = statistics.median(constructions)
    memories = [r["memory"]["growth_trimmed"] for r in records if "memory" in r]
    if memories:
        out["memory"] = statistics.median(memories)
    return out


def _ratio(ours, theirs, digits=2) -> str:
    return "—" if not ours or not theirs else f"{ours / theirs:.{digits}f}×"


def _same_ids(mine: dict, theirs: dict) -> str:
    if not mine or not theirs:
        return "—"
    return "yes" if (mine["ids"], mine["crc32"]) == (theirs["ids"], theirs["crc32"]) else "**no**"


def tables(results: dict) -> list[str]:
    """Markdown: throughput per workload, load and memory, and the goals, runeforge over the reference."""
    meta = results.get("pipeline_meta")
    if not results.get("pipeline") or not meta:
        return ["Not measured in this run."]
    ours, theirs = meta["engines"]
    out = [f"Text: {meta['text']}.", "",
           "| family | file | workload | " + f"{ours} (MB/s) | {theirs} (MB/s) | × | same ids |",
           "|---|---|---|---|---|---|---|"]
    goals = {w: [] for w in WORKLOADS}
    for name, entry in results["pipeline"].items():
        for workload in WORKLOADS:
            mine, other = entry[ours].get(workload, {}), entry[theirs].get(workload, {})
            if mine.get("mb_s") and other.get("mb_s"):
                goals[workload].append(mine["mb_s"] / other["mb_s"])
            out.append(f"| {entry['family']} | {name} | {workload} | {mine.get('mb_s', 0):,.2f} | "
                       f"{other.get('mb_s', 0):,.2f} | {_ratio(mine.get('mb_s'), other.get('mb_s'))} | "
                       f"{_same_ids(mine, other)} |")
    out += ["", f"| family | file | load {ours} (ms) | load {theirs} (ms) | × | memory {ours} (MB) | "
                f"memory {theirs} (MB) | × |", "|---|---|---|---|---|---|---|---|"]
    loads, memories = [], []
    for name, entry in results["pipeline"].items():
        mine, other = entry[ours], entry[theirs]
        if mine.get("construct") and other.get("construct"):
            loads.append(mine["construct"] / other["construct"])
        if mine.get("memory") and other.get("memory"):
            memories.append(mine["memory"] / other["memory"])
        load = _ratio(mine.get("construct"), other.get("construct"))
        out.append(f"| {entry['family']} | {name} | {1e3 * mine.get('construct', 0):,.1f} | "
                   f"{1e3 * other.get('construct', 0):,.1f} | {load} | "
                   f"{mine.get('memory', 0) / 1e6:,.1f} | {other.get('memory', 0) / 1e6:,.1f} | "
                   f"{_ratio(mine.get('memory'), other.get('memory'))} |")
    out += ["", "| figure | goal | worst | median | met |", "|---|---|---|---|---|"]
    rows = [(f"{w} speed", f"≥ {GOALS[w]}×", goals[w], True) for w in WORKLOADS]
    rows += [("load time", "< 1×", loads, False), ("memory", "< 1×", memories, False)]
    for figure, goal, values, at_least in rows:
        if not values:
            out.append(f"| {figure} | {goal} | — | — | not measured |")
            continue
        worst = min(values) if at_least else max(values)
        met = worst >= float(goal.split()[1][:-1]) if at_least else worst < 1
        out.append(f"| {figure} | {goal} | {worst:.2f}× | {statistics.median(values):.2f}× | "
                   f"{'yes' if met else '**no**'} |")
    return out
