#!/usr/bin/env python3
"""A loop to run under a profiler: encodes one corpus (or constructs the tokenizer)
with runeforge again and again, on the inputs of the last benchmark run.

    perf record -g python3 bench/profile_loop.py gpt2 austen
    perf record -g python3 bench/profile_loop.py gpt2 --construct
    valgrind --tool=callgrind python3 bench/profile_loop.py xlnet-base-cased kjv --seconds 0

The module comes from the import path (PYTHONPATH), so point it at a build with
symbols, e.g. one configured with -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer".
"""

import argparse
import json
import sys
import time
from pathlib import Path

from settings import OUT_DIR


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", help="definition file name, as in the results")
    parser.add_argument("corpus", nargs="?", default="austen")
    parser.add_argument("--construct", action="store_true", help="construct instead of encoding")
    parser.add_argument("--seconds", type=float, default=5.0, help="how long to loop (0: one pass)")
    args = parser.parse_args()
    results = json.loads((OUT_DIR / "results.json").read_text(encoding="utf-8"))
    definition = next(d for d in results["definitions"] if d["name"] == args.file)
    import _runeforge

    if args.construct:
        work, size = (lambda: _runeforge.PyTokenizer(definition["runeforge_path"])), 0
    else:
        corpus = next(c for c in results["chunks"] if c["name"] == args.corpus)
        variant = "mapped" if definition["byte_level"] else "plain"
        chunks = json.loads(Path(corpus["chunks"][variant]).read_text(encoding="utf-8"))
        tokenizer = _runeforge.PyTokenizer(definition["runeforge_path"])
        work, size = (lambda: [tokenizer.encode(c) for c in chunks]), corpus["size"]
    start, passes = time.perf_counter(), 0
    while passes == 0 or time.perf_counter() - start < args.seconds:
        work()
        passes += 1
    seconds = (time.perf_counter() - start) / passes
    rate = f", {size / seconds / 1e6:.1f} MB/s" if size else ""
    print(f"{passes} passes, {seconds * 1e3:.1f} ms each{rate}", file=sys.stderr)


if __name__ == "__main__":
    main()
