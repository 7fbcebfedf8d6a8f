#!/usr/bin/env python3
"""Encodes a large corpus on a Dask cluster of worker processes on this machine.

    python3 examples/encode_corpus_dask.py CORPUS [--workers N] [--output IDS]

The same job as encode_corpus_pool.py, on a `LocalCluster` (`pip install
"dask[distributed]"`) of single-threaded worker processes: a call on a line
holds the interpreter lock, so a second thread in a worker would only wait. Each
worker process keeps one tokenizer, in a cache that the work units share (a
tokenizer cannot be pickled); it is built on every worker before the clock
starts, and the time printed counts from the first work unit to the last id,
on the running cluster. Workers read their ranges from the corpus file, so a
cluster spread over several machines needs the file at the same path on each.
"""

import functools
import sys
import time
from collections.abc import Callable
from typing import cast

from distributed import Client, LocalCluster

from corpus_job import Encoded, encode_range, finish, join, line_ranges, parse_options, prepare_worker

# Dask leaves these two constructors unannotated; the casts give them their result types.
new_cluster = cast(Callable[..., LocalCluster], LocalCluster)
new_client = cast(Callable[..., Client], Client)


def main(argv: list[str]) -> int:
    options = parse_options(__doc__ or "", argv)
    ranges = line_ranges(options.job.corpus, options.chunk_bytes)
    with (new_cluster(n_workers=options.workers, threads_per_worker=1, processes=True, dashboard_address=None)
          as cluster, new_client(cluster) as client):
        client.run(prepare_worker, options.job.definition, options.job.core)
        started = time.perf_counter()
        futures = client.map(functools.partial(encode_range, options.job), ranges)
        parts: list[Encoded] = client.gather(futures)  # in the order of `futures`
        encoded = join(parts)
        seconds = time.perf_counter() - started
    finish(options, encoded, seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
