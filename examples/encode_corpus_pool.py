#!/usr/bin/env python3
"""Encodes a large corpus with a pool of worker processes.

    python3 examples/encode_corpus_pool.py CORPUS [--workers N] [--output IDS]

A call on a line holds the interpreter lock, so threads would take turns;
processes encode in parallel (in one process, Tokenizer.encode_batch spreads
texts over threads itself). Each worker builds its own tokenizer once, in the pool's
initializer (a tokenizer cannot be pickled, and the file is all it needs), and
encodes the corpus range by range; the ranges' ids, joined in corpus order,
are those of a single-process run. The time printed counts from starting the
pool to the last id.
"""

import functools
import sys
import time
from concurrent.futures import ProcessPoolExecutor

from corpus_job import encode_range, finish, join, line_ranges, parse_options, prepare_worker


def main(argv: list[str]) -> int:
    options = parse_options(__doc__ or "", argv)
    ranges = line_ranges(options.job.corpus, options.chunk_bytes)
    started = time.perf_counter()
    with ProcessPoolExecutor(options.workers, initializer=prepare_worker, initargs=(options.job.definition, options.job.core)) as pool:
        encoded = join(pool.map(functools.partial(encode_range, options.job), ranges))
        seconds = time.perf_counter() - started
    finish(options, encoded, seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
