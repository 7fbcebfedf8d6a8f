#!/usr/bin/env python3
"""Benchmarks runeforge against its peers in one run and reports agreement.

    python3 bench/run.py            # the full run (about six minutes on 15 cores)
    python3 bench/run.py --quick    # a smoke run on small slices of the text
    python3 bench/run.py --skip measure scaling agreement   # the whole-pipeline phase alone

Writes bench/out/results.md (tables ready to paste), results.json and PNG charts.
Data: RUNEFORGE_DATA (default ../shared/data beside the repository); derived
files: RUNEFORGE_BENCH_CACHE (default ~/.cache/runeforge-bench). See bench/README.md.
"""

import argparse
import json
import sys
import time
from dataclasses import asdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import charts  # noqa: E402
import measure  # noqa: E402
import pipeline  # noqa: E402
import workloads  # noqa: E402
from agreement import ModelData, compare_files, differs  # noqa: E402
from corpora import load_corpora  # noqa: E402
from machine import describe  # noqa: E402
from peers import Engine, find_engines, trainer_path  # noqa: E402
from prepare import Prepared, prepare_all  # noqa: E402
from report import render  # noqa: E402
from settings import CLASSIC_TOKENIZERS, OUT_DIR, cache_dir, data_dir  # noqa: E402

SCALING_FILES = ["bert-base-cased", "gpt2", "xlnet-base-cased"]
QUICK_TEXT_BYTES = 256 * 1024
# Both releases of tokenizers in one run, each from its own install target.
PINNED_PEERS = ["tokenizers==1.0.0", f"tokenizers=={CLASSIC_TOKENIZERS}", "tiktoken==0.14.0"]


def parse_args() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small text slices, one run, short words")
    parser.add_argument("--runs", type=int, help="timed runs per figure (default 5, quick 1)")
    parser.add_argument("--files", nargs="*", help="only these definition files (names without .json)")
    parser.add_argument("--skip", nargs="*", default=[], choices=["measure", "workloads", "scaling", "agreement", "pipeline"])
    parser.add_argument("--also", nargs="*", default=PINNED_PEERS, metavar="NAME==VERSION",
                        help="peer releases pip-installed into the cache, each measured from its own "
                             "folder (default: " + " ".join(PINNED_PEERS) + ")")
    parser.add_argument("--no-fetch", action="store_true", help="never pip-install anything into the cache")
    parser.add_argument("--out", type=Path, default=OUT_DIR)
    return parser.parse_args()


def log(message: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def trainer_engine(cache: Path, fetch: bool) -> Engine | None:
    path = trainer_path(cache, fetch)
    return None if path is None else Engine("tokenizers trainer " + (path[0] if path else "installed"),
                                            "tokenizers", path)


def run_measure(engines, prepared, runs, results, errors) -> None:
    """The engines take turns, round by round, so that a slow spell of a shared machine
    falls on all of them alike rather than on whichever engine was running."""
    for definition in prepared.definitions:
        served = [e for e in engines if measure.serves(e, definition)]
        rounds: dict[str, list] = {engine.label: [] for engine in served}
        for round_number in range(1, runs + 1):
            for engine in served:
                log(f"measure {definition.name} with {engine.label}, round {round_number} of {runs}")
                rounds[engine.label].append(measure.measure_round(
                    engine, definition, prepared.corpora, prepared.short_word, runs, 3600))
        for engine in served:
            got = measure.summarize(rounds[engine.label], prepared.corpora)
            if got["error"]:
                errors.append(f"{definition.name}, {engine.label}: {got['error']}")
            results["measure"].setdefault(definition.name, {})[engine.label] = got


def run_scaling(engines, prepared, quick, results, errors) -> None:
    top = 5 if quick else 7
    lengths = [round(10 ** (3 + k / 2)) for k in range(2 * (top - 3) + 1)]
    for definition in (d for d in prepared.definitions if d.name in prepared.long_words):
        for engine in (e for e in engines if measure.serves(e, definition)):
            log(f"scaling {definition.name} with {engine.label}")
            run = measure.scaling(engine, definition, prepared.long_words[definition.name], lengths,
                                  5 if quick else 30, 900)
            results["scaling"].setdefault(definition.name, {})[engine.label] = run


def run_agreement(engines, prepared, cache, results, errors) -> str:
    subject = next((e for e in engines if e.family == "runeforge"), engines[0])
    folder = cache / "agreement"
    folder.mkdir(parents=True, exist_ok=True)
    for definition in prepared.definitions:
        words = prepared.words[definition.name]
        serving = [e for e in engines if measure.serves(e, definition)]
        files = {}
        for engine in serving:
            log(f"agreement {definition.name}: ids from {engine.label}")
            files[engine.label] = folder / f"{definition.name}.{engine.label.replace(' ', '-')}.json"
            error = measure.word_ids(engine, definition, words, files[engine.label], 3600)
            if error:
                errors.append(f"agreement {definition.name}, {engine.label}: {error}")
                del files[engine.label]
        if subject.label not in files:
            continue
        data = ModelData(definition.runeforge_path, definition.kind)
        listed = words.get("mapped", words.get("plain"))
        for engine in (e for e in serving if e is not subject and e.label in files):
            rule = differs if engine.family == "tiktoken" else None
            found = compare_files(listed, str(files[subject.label]), str(files[engine.label]), data, rule)
            entry = asdict(found) | {"share": found.share, "classes": dict(found.classes)}
            results["agreement"].setdefault(definition.name, {})[engine.label] = entry
    return subject.label


def run_pipeline_phase(args, data, cache, corpora, runs, results, notes, errors) -> None:
    found, more_notes = pipeline.find_pipeline_engines(cache, not args.no_fetch)
    notes += more_notes
    if not found:
        return
    text = pipeline.prepare_text(corpora, cache)
    results["pipeline_meta"] = {"engines": [e.label for e in found], "text": (
        f"the corpora, {text['bytes'] / 1e6:.2f} MB: {text['piece_count']} pieces of at least "
        f"{pipeline.PIECE_BYTES >> 20} MiB, {text['line_count']:,} lines")}
    pipeline.run_pipeline(found, data, text, runs, args.files, results, errors, log)


def main() -> None:
    args = parse_args()
    data, cache = data_dir(), cache_dir()
    if not (data / "tokenizers").is_dir() or not (data / "text").is_dir():
        sys.exit(f"no benchmark data in {data}: set RUNEFORGE_DATA to the folder holding tokenizers/ and text/")
    cache.mkdir(parents=True, exist_ok=True)
    runs = args.runs or (1 if args.quick else 5)
    engines, notes = find_engines(cache, not args.no_fetch, args.also)
    if not engines:
        sys.exit("no engine imports here")
    machine = describe([e.label for e in engines])  # before the run: tests may reserve huge pages later
    log("preparing data in " + str(cache))
    corpora = load_corpora(data / "text", QUICK_TEXT_BYTES if args.quick else None)
    if {"measure", "workloads", "scaling", "agreement"} <= set(args.skip):
        prepared = Prepared([], [], {}, {})  # the pipeline phase reads the published files and the text alone
    else:
        prepared = prepare_all(data, cache, corpora, trainer_engine(cache, not args.no_fetch),
                               args.quick, SCALING_FILES)
    if args.files:
        prepared.definitions = [d for d in prepared.definitions if d.name in args.files]
    notes += prepared.notes
    errors: list[str] = []
    results = {"engines": [e.label for e in engines], "definitions": [d.to_json() for d in prepared.definitions],
               "corpora": [c["name"] for c in prepared.corpora], "chunks": prepared.corpora,
               "measure": {}, "workloads": {}, "scaling": {}, "agreement": {}, "pipeline": {}}
    if "measure" not in args.skip:
        run_measure(engines, prepared, runs, results, errors)
    if "workloads" not in args.skip:
        text = workloads.prepare(corpora, cache)
        workloads.run(engines, prepared.definitions, text, runs, results, errors, log)
    if "scaling" not in args.skip:
        run_scaling(engines, prepared, args.quick, results, errors)
    subject = run_agreement(engines, prepared, cache, results, errors) if "agreement" not in args.skip else "—"
    if "pipeline" not in args.skip:
        run_pipeline_phase(args, data, cache, corpora, runs, results, notes, errors)
    settings = (f"{'quick' if args.quick else 'full'} run; text fed in whole-line chunks of at least 64 KiB, "
                f"the same chunks for every engine; corpora: "
                + ", ".join(f"{c.name} {c.size / 1e6:.2f} MB" for c in corpora))
    results["meta"] = {"machine": machine, "runs": runs, "notes": notes,
                       "errors": errors, "subject": subject, "settings": settings}
    write_outputs(results, args.out)


def write_outputs(results: dict, out: Path) -> None:
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.json").write_text(json.dumps(results, indent=1, ensure_ascii=False), encoding="utf-8")
    results["meta"]["notes"] += charts.draw(results, out)
    (out / "results.md").write_text(render(results), encoding="utf-8")
    log(f"wrote {out / 'results.md'}")


if __name__ == "__main__":
    main()
