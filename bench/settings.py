"""Where the benchmark finds its inputs and puts what it derives from them."""

import os
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[1]
BENCH_DIR = REPO_ROOT / "bench"
OUT_DIR = BENCH_DIR / "out"

# tokenizers 1.x dropped the trainers; this release is fetched into the cache
# (not the environment) to train definition files and to serve as a second peer.
CLASSIC_TOKENIZERS = "0.23.3"

# The whitespace set of the encode driver: the 25 White_Space code points.
# Python's str.split() also splits at U+001C..U+001F, so it cannot be used.
WHITESPACE = (
    "\u0009\u000a\u000b\u000c\u000d\u0020\u0085\u00a0\u1680"
    + "".join(chr(c) for c in range(0x2000, 0x200B))
    + "\u2028\u2029\u202f\u205f\u3000"
)


def data_dir() -> Path:
    """The shared data folder: RUNEFORGE_DATA, or ../shared/data beside the repository."""
    configured = os.environ.get("RUNEFORGE_DATA")
    return Path(configured) if configured else (REPO_ROOT / ".." / "shared" / "data").resolve()


def cache_dir() -> Path:
    """Derived files live here, outside the repository, keyed by input hashes below it."""
    configured = os.environ.get("RUNEFORGE_BENCH_CACHE")
    if configured:
        return Path(configured)
    xdg = os.environ.get("XDG_CACHE_HOME")
    return (Path(xdg) if xdg else Path.home() / ".cache") / "runeforge-bench"
