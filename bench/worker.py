"""One engine in a fresh process: memory, construction and encode timings, long-word
scaling, or per-word ids. Reads a JSON job from argv[1], writes JSON lines to stdout.

A fresh process per engine and file makes the resident-memory growth of a load
mean something, keeps two releases of one package apart, and lets the parent
kill a run that takes too long.
"""

import array
import ctypes
import gc
import json
import os
import statistics
import sys
import time
import zlib

from engines import adapter
from word_ids import peer_word_ids, piece_rule, runeforge_word_ids

PAGE = os.sysconf("SC_PAGE_SIZE")
CONSTRUCT_BUDGET = 30.0  # seconds of repeated constructions at most
CALL_COST_REPEATS = 200


def emit(record: dict) -> None:
    print(json.dumps(record), flush=True)


def huge_page_bytes() -> int:
    with open("/proc/self/status") as status:
        return next((int(l.split()[1]) * 1024 for l in status if l.startswith("HugetlbPages:")), 0)


def resident_bytes() -> int:
    """Resident memory plus huge pages, which the resident count leaves out."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE + huge_page_bytes()


def trim_heap() -> None:
    """Returns freed heap memory to the system, so growth counts what is still held."""
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def load_and_measure_memory(engine) -> tuple[object, float, dict]:
    gc.collect()
    trim_heap()
    before = resident_bytes()
    start = time.perf_counter()
    tokenizer = engine.construct()
    seconds = time.perf_counter() - start
    gc.collect()
    loaded = resident_bytes()
    trim_heap()
    memory = {"growth": loaded - before, "growth_trimmed": resident_bytes() - before,
              "huge_pages": huge_page_bytes()}
    return tokenizer, seconds, memory


def construction_samples(engine, first: float, runs: int) -> list[float]:
    samples, spent = [first], first
    while len(samples) < runs and spent < CONSTRUCT_BUDGET:
        start = time.perf_counter()
        extra = engine.construct()
        samples.append(time.perf_counter() - start)
        spent += samples[-1]
        del extra
    return samples


def call_cost(encode, word: str) -> float:
    """Seconds of one call on one short word: the fixed cost every call pays."""
    samples = []
    for _ in range(CALL_COST_REPEATS):
        start = time.perf_counter()
        encode(word)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def throughput(encode, chunks: list[str], passes: int) -> dict:
    ids = sum(len(encode(c)) for c in chunks)  # warm-up pass, also counts the ids
    samples = []
    for _ in range(passes):
        start = time.perf_counter()
        for chunk in chunks:
            encode(chunk)
        samples.append(time.perf_counter() - start)
    return {"seconds": samples, "ids": ids}


def read_json(path: str):
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def job_measure(engine, job: dict) -> None:
    tokenizer, first, memory = load_and_measure_memory(engine)
    emit({"memory": memory})
    emit({"construct": construction_samples(engine, first, job["runs"])})
    encode = engine.encoder(tokenizer)
    emit({"call_cost": call_cost(encode, job["short_word"][engine.variant])})
    for corpus in job["corpora"]:
        chunks = read_json(corpus["chunks"][engine.variant])
        emit({"corpus": corpus["name"], **throughput(encode, chunks, job["passes"])})


def job_scaling(engine, job: dict) -> None:
    with open(job["words"][engine.variant], encoding="utf-8") as source:
        word = source.read()
    encode = engine.encoder(engine.construct())
    emit({"ready": True})
    for length in job["lengths"]:
        piece, samples = word[:length], []
        while len(samples) < 3 and sum(samples) < 0.5:
            start = time.perf_counter()
            encode(piece)
            samples.append(time.perf_counter() - start)
        emit({"length": length, "seconds": statistics.median(samples)})


def job_words(engine, job: dict) -> None:
    words = read_json(job["words"][engine.variant])
    tokenizer = engine.construct()
    encode = engine.encoder(tokenizer)
    if engine.family == "runeforge":
        results = runeforge_word_ids(encode, words, piece_rule(job["definition"]))
    else:
        results = peer_word_ids(encode, words)
    if engine.family == "tiktoken":
        results = [r if isinstance(r, dict) else [engine.rank_to_id.get(x, -1) for x in r] for r in results]
    with open(job["out"], "w", encoding="utf-8") as out:
        json.dump(results, out)
    emit({"words": len(words)})


def digest(sequences: list[list[int]]) -> dict:
    """The number of ids and a checksum of all of them in order, to tell two engines' ids apart."""
    crc, count = 0, 0
    for ids in sequences:
        crc = zlib.crc32(array.array("I", ids).tobytes(), crc)
        count += len(ids)
    return {"ids": count, "crc32": crc}


def timed_pass(call, texts) -> dict:
    start = time.perf_counter()
    results = call(texts)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, **digest(results)}


def job_pipeline(engine, job: dict) -> None:
    """Load, then the corpus streamed once in pieces and its lines one by one on one thread,
    then all lines in one encode_batch on every core."""
    tokenizer, first, memory = load_and_measure_memory(engine)
    emit({"memory": memory})
    emit({"construct": construction_samples(engine, first, job["runs"])})
    engine.threads(1)
    encode = engine.encoder(tokenizer)
    one_by_one = lambda texts: [encode(text) for text in texts]
    emit({"workload": "stream", **timed_pass(one_by_one, read_json(job["pieces"]))})
    lines = read_json(job["lines"])
    emit({"workload": "lines", **timed_pass(one_by_one, lines)})
    engine.threads(None)
    emit({"workload": "batch", **timed_pass(engine.batch_encoder(tokenizer), lines)})


def job_workload(engine, job: dict) -> None:
    """One workload of bench/workloads.py in this fresh process, after the load: its texts
    encoded one by one, the repeat workload's after a warm-up call and repeats times."""
    texts = read_json(job["texts"][engine.variant])
    encode = engine.encoder(engine.construct())
    one_by_one = lambda texts: [encode(text) for text in texts]
    if job["workload"] == "repeat":
        one_by_one(texts)
        for _ in range(job["repeats"]):
            emit(timed_pass(one_by_one, texts))
    else:
        emit(timed_pass(one_by_one, texts))


def main() -> None:
    job = json.loads(sys.argv[1])
    engine = adapter(job["family"], job["definition"])
    jobs = {"measure": job_measure, "scaling": job_scaling, "words": job_words, "pipeline": job_pipeline,
            "workload": job_workload}
    jobs[job["type"]](engine, job)


if __name__ == "__main__":
    main()
