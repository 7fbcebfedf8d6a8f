"""Runs the worker processes and collects what they report."""

import json
import math
import queue
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

from definitions import Definition
from peers import Engine

WORKER = str(Path(__file__).with_name("worker.py"))


def serves(engine: Engine, definition: Definition) -> bool:
    return engine.family != "tiktoken" or definition.kind == "BPE"


def _start(engine: Engine, job: dict) -> subprocess.Popen:
    job = dict(job, family=engine.family)
    return subprocess.Popen([sys.executable, WORKER, json.dumps(job)], env=engine.env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def _lines(process: subprocess.Popen) -> queue.Queue:
    """The worker's output lines, read by a thread so the parent can wait with a timeout."""
    lines: queue.Queue = queue.Queue()

    def pump() -> None:
        for line in process.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    return lines


def run_job(engine: Engine, job: dict, timeout: float) -> tuple[list[dict], str | None]:
    """All records of one job, and an error text if the worker failed or ran out of time."""
    with _start(engine, job) as process:  # leaving it waits for the worker and closes its pipes
        lines, records, deadline = _lines(process), [], time.monotonic() + timeout
        while True:
            try:
                line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                process.kill()
                while lines.get() is not None:  # the reader ends at the killed worker's end of output
                    pass
                return records, f"timed out after {timeout:.0f} s"
            if line is None:
                break
            records.append(json.loads(line))
        process.wait()
        return records, _failure(process) if process.returncode != 0 else None


def _failure(process: subprocess.Popen) -> str:
    tail = process.stderr.read().strip().splitlines()[-1:] or [""]
    return f"worker exited with {process.returncode}: {tail[0][:200]}"


def measure_round(engine: Engine, definition: Definition, corpora: list[dict], short_word: dict,
                  construct_runs: int, timeout: float) -> tuple[list[dict], str | None]:
    """One round in a fresh worker: memory, construction (up to construct_runs loads), the
    per-call cost, and one timed pass over each corpus after a warm-up pass."""
    job = {"type": "measure", "definition": definition.to_json(), "corpora": corpora,
           "runs": construct_runs, "passes": 1, "short_word": short_word}
    return run_job(engine, job, timeout)


def summarize(rounds: list[tuple[list[dict], str | None]], corpora: list[dict]) -> dict:
    """The figures of one engine on one file over all its rounds: medians of every sample."""
    records = [record for round_records, _ in rounds for record in round_records]
    result: dict = {"error": next((error for _, error in rounds if error), None), "throughput": {}}
    for corpus in corpora:
        passes = [r for r in records if r.get("corpus") == corpus["name"]]
        if passes:
            seconds = [s for r in passes for s in r["seconds"]]
            result["throughput"][corpus["name"]] = {"mb_s": corpus["size"] / statistics.median(seconds) / 1e6,
                                                    "seconds": seconds, "ids": passes[0]["ids"]}
    constructions = [s for r in records if "construct" in r for s in r["construct"]]
    if constructions:
        result["construct"] = {"median": statistics.median(constructions), "samples": constructions}
    memories = [r["memory"] for r in records if "memory" in r]
    if memories:
        result["memory"] = {key: statistics.median(m[key] for m in memories) for key in memories[0]}
    costs = [r["call_cost"] for r in records if "call_cost" in r]
    if costs:
        result["call_cost"] = statistics.median(costs)
    return result


def scaling(engine: Engine, definition: Definition, words: dict, lengths: list[int],
            point_timeout: float, load_timeout: float) -> dict:
    """Seconds per length of the long word; stops at the first length over the timeout,
    or before one that would be at the present growth rate."""
    job = {"type": "scaling", "definition": definition.to_json(), "words": words, "lengths": lengths}
    process = _start(engine, job)
    lines, points = _lines(process), []
    stop = _next_record(process, lines, load_timeout, "loading")[1]
    for length in lengths if stop is None else []:
        if _predicted(points, length) > point_timeout:
            stop = f"stopped before {length:,}: predicted over {point_timeout:.0f} s"
            break
        record, stop = _next_record(process, lines, point_timeout, f"{length:,}")
        if stop:
            break
        points.append(record)
    process.kill()
    process.wait()
    return {"points": points, "stop": stop}


def _next_record(process: subprocess.Popen, lines: queue.Queue, timeout: float,
                 what: str) -> tuple[dict | None, str | None]:
    try:
        line = lines.get(timeout=timeout)
    except queue.Empty:
        return None, f"timed out at {what} (over {timeout:.0f} s)"
    if line is None:
        return None, _failure(process) if process.wait() else "worker ended early"
    return json.loads(line), None


def _predicted(points: list[dict], length: int) -> float:
    """The time of the next length if the growth between the last two points goes on
    (never assumed slower than linear)."""
    if len(points) < 2 or min(points[-2]["seconds"], points[-1]["seconds"]) <= 0:
        return 0.0
    a, b = points[-2], points[-1]
    exponent = max(1.0, math.log(b["seconds"] / a["seconds"]) / math.log(b["length"] / a["length"]))
    return b["seconds"] * (length / b["length"]) ** exponent


def word_ids(engine: Engine, definition: Definition, words: dict, out: Path, timeout: float) -> str | None:
    """Writes each word's ids from this engine to out; returns an error text or None."""
    job = {"type": "words", "definition": definition.to_json(), "words": words, "out": str(out)}
    _records, error = run_job(engine, job, timeout)
    return error
