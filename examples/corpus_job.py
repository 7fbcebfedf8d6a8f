"""The corpus job that encode_corpus_pool.py and encode_corpus_dask.py share.

A corpus is a UTF-8 text file whose lines (as `str.splitlines` cuts them) are
encoded one by one with runeforge.Tokenizer, which applies the definition
file's whole pipeline; with --core, with the specified core _runeforge, which
splits at whitespace and applies the model alone, each line spelled in GPT-2's
byte-level alphabet first when the definition file needs it. The file is cut into ranges of whole lines, one work
unit each, and a worker reads its range from the file itself, so the text
never passes through the parent process. The ids come back packed in arrays:
unpickling a list of Python ints costs the parent about a quarter of the time
the worker spent spelling and encoding it, so past four workers the parent
would be the bottleneck.
"""

# Before Python 3.12, `array[int]` is valid in annotations only if they stay unevaluated.
from __future__ import annotations

import argparse
import functools
import os
from array import array
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from pathlib import Path

import runeforge
from _runeforge import PyTokenizer
from encode_gpt2 import DEFINITION, to_byte_level

# Ids and per-line counts are unsigned 32-bit, the size of array's "I" on Linux x86-64.
ID_TYPECODE = "I"

Range = tuple[int, int]
"""Byte offsets [start, end) of whole lines in the corpus file."""


@dataclass(frozen=True)
class Job:
    """What each work unit needs besides its range; small and picklable, unlike a tokenizer."""

    corpus: str
    definition: str
    core: bool  # _runeforge.PyTokenizer rather than runeforge.Tokenizer
    byte_level: bool  # with the core only


@dataclass(frozen=True)
class Options:
    job: Job
    workers: int
    chunk_bytes: int
    output: str | None


@dataclass(frozen=True)
class Encoded:
    """The ids of consecutive lines: all of them in a row, and how many belong to each line."""

    ids: array[int]
    counts: array[int]


@functools.cache
def load_tokenizer(definition: str, core: bool) -> runeforge.Tokenizer | PyTokenizer:
    """This process's tokenizer for `definition`, built on first use and kept."""
    return PyTokenizer(definition) if core else runeforge.Tokenizer.from_file(definition)


def prepare_worker(definition: str, core: bool) -> None:
    """Builds the worker's tokenizer before its first work unit (returns nothing to send back)."""
    load_tokenizer(definition, core)


def line_ranges(path: str, chunk_bytes: int) -> list[Range]:
    """Ranges of whole lines covering the file, each ending at the first newline after `chunk_bytes` bytes or more."""
    ranges = []
    with open(path, "rb") as file:
        size = os.fstat(file.fileno()).st_size
        start = 0
        while start < size:
            file.seek(start + chunk_bytes - 1)
            file.readline()
            end = min(file.tell(), size)
            ranges.append((start, end))
            start = end
    return ranges


def encode_range(job: Job, line_range: Range) -> Encoded:
    """The ids of the lines in `line_range`, by this process's tokenizer."""
    start, end = line_range
    with open(job.corpus, "rb") as file:
        file.seek(start)
        # A range ends at a newline, so it never splits a character or a line.
        text = file.read(end - start).decode("utf-8")
    tokenizer = load_tokenizer(job.definition, job.core)
    encoded = Encoded(array(ID_TYPECODE), array(ID_TYPECODE))
    for line in text.splitlines():
        ids = tokenizer.encode(to_byte_level(line) if job.byte_level else line)
        encoded.ids.extend(ids)
        encoded.counts.append(len(ids))
    return encoded


def join(parts: Iterable[Encoded]) -> Encoded:
    """The parts one after the other, as if their lines had been encoded in one go."""
    joined = Encoded(array(ID_TYPECODE), array(ID_TYPECODE))
    for part in parts:
        joined.ids.extend(part.ids)
        joined.counts.extend(part.counts)
    return joined


def lines_of(encoded: Encoded) -> Iterator[list[int]]:
    """The ids of each line in turn."""
    start = 0
    for count in encoded.counts:
        yield encoded.ids[start : start + count].tolist()
        start += count


def positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{value} is not a positive number")
    return value


def parse_options(description: str, argv: list[str]) -> Options:
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", help="UTF-8 text file; every line is encoded on its own")
    parser.add_argument("--workers", type=positive, default=len(os.sched_getaffinity(0)),
                        help="worker processes (default: the usable cores, %(default)s)")
    parser.add_argument("--definition", default=str(DEFINITION),
                        help="tokenizer definition file (default: the shipped GPT-2 file)")
    parser.add_argument("--core", action="store_true",
                        help="encode with _runeforge.PyTokenizer (whitespace split and model only)")
    parser.add_argument("--byte-level", action=argparse.BooleanOptionalAction,
                        help="with --core: spell lines in GPT-2's byte-level alphabet first "
                             "(default: for the shipped file only)")
    parser.add_argument("--chunk-bytes", type=positive, default=256 * 1024,
                        help="bytes of whole lines per work unit (default: %(default)s)")
    parser.add_argument("--output", help="file to write the ids to, one line of ids per corpus line")
    arguments = parser.parse_args(argv[1:])
    definition: str = arguments.definition
    core: bool = arguments.core
    byte_level: bool | None = arguments.byte_level
    if byte_level is None:
        byte_level = core and Path(definition).resolve() == DEFINITION
    job = Job(arguments.corpus, definition, core, byte_level)
    return Options(job, arguments.workers, arguments.chunk_bytes, arguments.output)


def finish(options: Options, encoded: Encoded, seconds: float) -> None:
    """Prints the throughput and writes the ids where asked."""
    megabytes = os.path.getsize(options.job.corpus) / 1e6
    print(f"{len(encoded.counts)} lines, {len(encoded.ids)} ids, {megabytes:.1f} MB in {seconds:.2f} s: "
          f"{megabytes / seconds:.1f} MB/s, workers: {options.workers}")
    if options.output is not None:
        with open(options.output, "w", encoding="utf-8") as file:
            file.writelines(" ".join(map(str, ids)) + "\n" for ids in lines_of(encoded))
