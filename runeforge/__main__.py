"""python3 -m runeforge encode --tokenizer FILE [INPUT...] -o OUT

Encodes a corpus for training: every line (or, with --by file, every input
file) becomes one entry of a flat array of token ids, on every core. Three
files are written:

  OUT          the ids of all entries, one after another, as unsigned
               little-endian integers of 16 bits when every id of the
               vocabulary fits, else 32 bits;
  OUT.offsets  unsigned little-endian 64-bit integers, one more than the
               entries: the ids of entry i are OUT[offsets[i]:offsets[i + 1]];
  OUT.json     what the two hold: {"dtype": "uint16" or "uint32",
               "entries", "ids", "bytes", "unit", "add_special_tokens",
               "tokenizer", "inputs"}.

With numpy: ids = numpy.fromfile(OUT, dtype=meta["dtype"]) and
offsets = numpy.fromfile(OUT + ".offsets", dtype=numpy.uint64).

Lines end at "\\n" (a "\\r" before it is dropped), not part of the entry; a
last line without one counts too. Input is UTF-8; "-" or no INPUT reads
standard input. On a terminal, a progress bar; at the end, a summary with
the throughput in MB/s (10**6 bytes of input) and the ids per byte.
"""

from __future__ import annotations

import argparse
import json
import os
import queue
import sys
import threading
import time
from array import array
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field
from typing import BinaryIO

from runeforge import Tokenizer, UIntArray

CHUNK_BYTES = 8 << 20  # text handed to one batch: enough for every core, small enough to keep memory flat
READ_AHEAD = 2  # chunks read and split while the current one is encoded


@dataclass
class Chunk:
    texts: list[str]
    size: int  # bytes of input the texts came from


def lines_of(stream: BinaryIO, name: str) -> Iterator[Chunk]:
    """Chunks of whole lines of a UTF-8 stream, without their line ends."""
    rest = b""
    offset = 0  # of `rest` in the stream, for decoding errors
    while True:
        block = stream.read(CHUNK_BYTES)
        data = rest + block
        # At the end of the stream the rest is the last line, with or without its "\n".
        cut = data.rfind(b"\n") + 1 if block else len(data)
        if cut:
            text = decode(data[:cut], name, offset).replace("\r\n", "\n")
            texts = text.split("\n")
            if text.endswith("\n"):
                texts.pop()
            yield Chunk(texts, cut)
            offset += cut
        rest = data[cut:]
        if not block:
            return


def decode(data: bytes, name: str, offset: int) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise SystemExit(f"runeforge encode: {name}: not UTF-8 at byte {offset + error.start}") from None


def open_input(name: str) -> BinaryIO:
    if name == "-":
        return sys.stdin.buffer
    try:
        return open(name, "rb")
    except OSError as error:
        raise SystemExit(f"runeforge encode: {name}: {error.strerror}") from None


def chunks_of(inputs: Sequence[str], by_file: bool) -> Iterator[Chunk]:
    """The entries of every input, in order: its lines, or the whole input as one."""
    pending = Chunk([], 0)
    for name in inputs:
        with open_input(name) as stream:
            if not by_file:
                yield from lines_of(stream, name)
                continue
            data = stream.read()
        pending.texts.append(decode(data, name, 0))
        pending.size += len(data)
        if pending.size >= CHUNK_BYTES:
            yield pending
            pending = Chunk([], 0)
    if pending.texts:
        yield pending


def read_ahead(chunks: Iterator[Chunk]) -> Iterator[Chunk]:
    """The chunks, read and split on a thread of their own while the caller encodes."""
    handoff: queue.Queue[Chunk | BaseException | None] = queue.Queue(READ_AHEAD)

    def produce() -> None:
        try:
            for chunk in chunks:
                handoff.put(chunk)
            handoff.put(None)
        except BaseException as error:  # handed to the caller, which raises it
            handoff.put(error)

    threading.Thread(target=produce, daemon=True).start()
    while (item := handoff.get()) is not None:
        if isinstance(item, BaseException):
            raise item
        yield item


def shifted_offsets(offsets: UIntArray, base: int) -> bytes:
    """The offsets of a batch after its first (zero), moved by `base`, as 64-bit integers."""
    try:
        import numpy
    except ImportError:
        return array("Q", (base + offset for offset in offsets.tolist()[1:])).tobytes()
    shifted: bytes = (numpy.asarray(offsets)[1:] + numpy.uint64(base)).tobytes()
    return shifted


@dataclass
class Progress:
    """Bytes of input done and ids written, shown as a bar on a terminal."""

    total: int | None  # bytes of input, when every input is a regular file
    shown: bool
    start: float = field(default_factory=time.monotonic)
    done: int = 0
    entries: int = 0
    ids: int = 0

    def advance(self, size: int, entries: int, ids: int) -> None:
        self.done += size
        self.entries += entries
        self.ids += ids
        if self.shown:
            sys.stderr.write("\r" + self.line())
            sys.stderr.flush()

    def rate(self) -> float:
        return self.done / 1e6 / max(time.monotonic() - self.start, 1e-9)

    def line(self) -> str:
        done = f"{self.done / 1e6:,.1f} MB"
        if self.total:
            share = min(self.done / self.total, 1.0)
            filled = int(share * 30)
            done = f"[{'#' * filled}{'.' * (30 - filled)}] {share:4.0%} {done} of {self.total / 1e6:,.1f} MB"
        return f"{done}, {self.rate():,.1f} MB/s, {self.ids:,} ids"

    def summary(self, out: str, dtype: str) -> str:
        seconds = time.monotonic() - self.start
        per_byte = self.ids / self.done if self.done else 0.0
        return (
            f"encoded {self.entries:,} entries, {self.done / 1e6:,.1f} MB in {seconds:.2f} s "
            f"({self.rate():,.1f} MB/s): {self.ids:,} ids ({per_byte:.3f} ids per byte) as {dtype} in {out}"
        )


def input_size(inputs: Sequence[str]) -> int | None:
    sizes = []
    for name in inputs:
        if name == "-" or not os.path.isfile(name):
            return None
        sizes.append(os.path.getsize(name))
    return sum(sizes)


def encode_command(options: argparse.Namespace) -> int:
    try:
        tokenizer = Tokenizer.from_file(options.tokenizer)
    except (OSError, ValueError) as error:
        raise SystemExit(f"runeforge encode: {options.tokenizer}: {error}") from None
    inputs = options.inputs or ["-"]
    largest = max(tokenizer.get_vocab().values(), default=0)
    narrow = largest < 1 << 16
    dtype = "uint16" if narrow else "uint32"
    shown = sys.stderr.isatty() and not options.quiet
    progress = Progress(input_size(inputs), shown)
    with open(options.output, "wb") as ids_file, open(options.output + ".offsets", "wb") as offsets_file:
        offsets_file.write(array("Q", [0]).tobytes())
        for chunk in read_ahead(chunks_of(inputs, options.by == "file")):
            ids, offsets = tokenizer.encode_batch_to_array(
                chunk.texts, add_special_tokens=not options.no_special_tokens, threads=options.threads
            )
            ids_file.write(ids.cast("H") if narrow else ids)
            offsets_file.write(shifted_offsets(offsets, progress.ids))
            progress.advance(chunk.size, len(chunk.texts), len(ids))
    description = {
        "dtype": dtype,
        "entries": progress.entries,
        "ids": progress.ids,
        "bytes": progress.done,
        "unit": options.by,
        "add_special_tokens": not options.no_special_tokens,
        "tokenizer": options.tokenizer,
        "inputs": inputs,
    }
    with open(options.output + ".json", "w", encoding="utf-8") as description_file:
        json.dump(description, description_file, indent=1)
        description_file.write("\n")
    if shown:
        sys.stderr.write("\n")
    if not options.quiet:
        print(progress.summary(options.output, dtype), file=sys.stderr)
    return 0


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(prog="python3 -m runeforge", description="Token ids of whole corpora.")
    commands = top.add_subparsers(dest="command", required=True)
    encode = commands.add_parser(
        "encode",
        help="write the ids of every line or file as one flat array plus offsets",
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    encode.add_argument("--tokenizer", required=True, help="the definition file (tokenizer.json)")
    encode.add_argument("inputs", nargs="*", metavar="INPUT", help="UTF-8 text files; '-' or none: standard input")
    encode.add_argument(
        "-o", "--output", required=True, metavar="OUT", help="the ids file; OUT.offsets and OUT.json beside it"
    )
    encode.add_argument("--by", choices=["line", "file"], default="line", help="what one entry is (default: line)")
    encode.add_argument("--threads", type=int, default=None, help="threads to encode on (default: every core)")
    encode.add_argument("--no-special-tokens", action="store_true", help="leave out the ids the post-processor adds")
    encode.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    return top


def main(argv: Sequence[str] | None = None) -> int:
    options = parser().parse_args(argv)
    if options.threads is not None and options.threads < 1:
        raise SystemExit("runeforge encode: --threads must be at least 1")
    return encode_command(options)


if __name__ == "__main__":
    sys.exit(main())
