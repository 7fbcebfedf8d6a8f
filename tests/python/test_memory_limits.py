"""Exhausted memory is a MemoryError, never the end of the process: each
kind of definition, with distinct and with repeated ids, is built and used
under a sweep of address-space limits (RLIMIT_AS), each limit in a fresh
process, in its main thread and in a thread started under the limit, and
once more with the tokenizer built before the limit and only encode called
in the new thread (so that encode is the thread's first call into the
module). A fresh process matters: the first exception a thread throws needs
per-thread state that the C library allocates on first use, and ends the
process when it cannot."""

import json
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

# Runs in the child: argv is the definition's path, the address space it may
# add beyond what it holds once the module is imported (and, for
# "encode-thread", the tokenizer built), and "main", "thread" or
# "encode-thread". It writes one word: ok, MemoryError, or nothread when the thread
# cannot start; anything else (a signal, status 127) is a failure. Output is
# written with os.write, which needs no memory of its own.
CHILD = r"""
import os, resource, sys, threading
from _runeforge import PyTokenizer

path, extra, where = sys.argv[1], int(sys.argv[2]), sys.argv[3]
outcome = []

def vm_size():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))

# Built before the limit, the tokenizer leaves the heap free blocks that a
# short text's encode would fit in; a long text's ids need new address space.
built = PyTokenizer(path) if where == "encode-thread" else None
text = "abcab cabca pbbpcc " * (50_000 if built else 200)

def build_and_encode():
    try:
        (built or PyTokenizer(path)).encode(text)
        outcome.append(b"ok")
    except MemoryError:
        outcome.append(b"MemoryError")

threading.stack_size(1 << 20)
try:
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra, resource.RLIM_INFINITY))
    if where == "main":
        build_and_encode()
    else:
        thread = threading.Thread(target=build_and_encode)
        try:
            thread.start()
        except RuntimeError:
            outcome.append(b"nothread")
        else:
            thread.join()
except MemoryError:
    outcome.append(b"MemoryError")
os.write(1, outcome[0] if outcome else b"none")
os._exit(0)
"""

# Extra address space, in MiB: fine steps from none through the first half
# of what the work needs (up to 12 MiB with repeated ids), where the
# failures fall at every step of construction, then a few up to success. A
# thread needs more: its first allocation reserves a 64 MiB heap of its own
# when the limit leaves room for one (and falls back to the main heap when it
# does not), hence its last, larger step.
MAIN_STEPS = [step / 4 for step in range(0, 24)] + [8, 10, 12, 16]
THREAD_STEPS = [step / 2 for step in range(0, 16)] + [128]
ALPHABET = "abcdefghijklmnop"


def definition(kind, repeated):
    """A model of 10,000 random tokens; with `repeated` each id is shared by
    a hundred tokens, which takes the trie through the path of many small
    allocations (state minimisation)."""
    rng = random.Random(17)
    tokens = sorted({"".join(rng.choice(ALPHABET) for _ in range(rng.randint(2, 12))) for _ in range(10_000)})
    tokens = list(ALPHABET) + tokens
    model = {"type": kind, "vocab": {token: (i % 100 if repeated else i) for i, token in enumerate(tokens)}}
    if kind == "Unigram":
        model["vocab_scores"] = [[token, -1.0 - (i % 13)] for i, token in enumerate(tokens)]
    if kind == "BPE":
        model["merges"] = [f"{token[:-1]} {token[-1]}" for token in tokens if len(token) > 1]
    if kind == "WordPiece":
        model["vocab"]["[UNK]"] = len(tokens)
    return {"model": model}


def run_child(path, extra, where):
    return subprocess.run([sys.executable, "-c", CHILD, path, str(extra), where], capture_output=True, timeout=120)


@pytest.mark.parametrize("repeated", [False, True], ids=["distinct-ids", "repeated-ids"])
@pytest.mark.parametrize("kind", ["WordPiece", "Unigram", "BPE"])
def test_every_address_space_limit_gives_memory_error_or_success(tmp_path, kind, repeated):
    path = tmp_path / "tokenizer.json"
    path.write_text(json.dumps(definition(kind, repeated)))
    runs = [("main", mib) for mib in MAIN_STEPS] + [(where, mib) for where in ("thread", "encode-thread")
                                                    for mib in THREAD_STEPS]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda run: run_child(str(path), int(run[1] * 2**20), run[0]), runs))
    outcomes = {}
    for (where, mib), result in zip(runs, results):
        out = result.stdout.decode(errors="replace")
        assert result.returncode == 0 and out in ("ok", "MemoryError", "nothread"), (
            f"{where} thread, {mib} MiB: status {result.returncode}, output {out!r}, "
            f"stderr {result.stderr.decode(errors='replace')[-500:]!r}")
        outcomes.setdefault(where, []).append(out)
    for where, seen in outcomes.items():
        # The sweep reaches both sides: calls that fail for memory, and a
        # limit at which the whole work fits.
        assert "MemoryError" in seen and seen[-1] == "ok", (where, seen)
