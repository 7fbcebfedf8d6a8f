"""Locating the engines: each one runs in worker processes with its own import path."""

import importlib.util
import json
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from settings import BENCH_DIR, CLASSIC_TOKENIZERS, REPO_ROOT


@dataclass
class Engine:
    label: str  # shown in tables, with the version
    family: str  # "runeforge", "tokenizers" or "tiktoken"
    pythonpath: list[str]

    def env(self) -> dict[str, str]:
        """The environment of a worker process for this engine."""
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([*self.pythonpath, str(BENCH_DIR)])
        env["TOKENIZERS_PARALLELISM"] = "false"
        env["RAYON_NUM_THREADS"] = "1"
        env["TIKTOKEN_CACHE_DIR"] = ""  # tiktoken would copy every file it loads into /tmp
        return env


def _probe(family: str, pythonpath: list[str]) -> str | None:
    """The engine's version as a worker process sees it, or None when it cannot be imported."""
    module = {"runeforge": "_runeforge"}.get(family, family)
    code = (
        f"import {module}, importlib.metadata as m\n"
        "try: v = m.version('runeforge' if '{module}' == '_runeforge' else '{module}')\n"
        "except Exception: v = getattr({module}, '__version__', '?')\n"
        "print(v)"
    ).replace("{module}", module)
    engine = Engine("probe", family, pythonpath)
    done = subprocess.run([sys.executable, "-c", code], env=engine.env(), capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def runeforge_path() -> list[str]:
    """RUNEFORGE_MODULE_PATH, else the benchmark build tree, else whatever is installed."""
    configured = os.environ.get("RUNEFORGE_MODULE_PATH")
    if configured:
        return [configured]
    build = REPO_ROOT / "build" / "bench" / "module"
    return [str(build)] if any(build.glob("_runeforge*.so")) else []


def classic_tokenizers_path(cache: Path, fetch: bool) -> list[str] | None:
    """An import path holding a tokenizers release with trainers and the classic API.

    The installed tokenizers serves when it has trainers; otherwise the pinned
    release is installed with pip into the cache (never into the environment).
    """
    if importlib.util.find_spec("tokenizers.trainers") is not None:
        return []
    target = cache / "pydeps" / f"tokenizers-{CLASSIC_TOKENIZERS}"
    if not (target / "tokenizers").is_dir():
        if not fetch:
            return None
        command = [sys.executable, "-m", "pip", "install", "-q", "--no-deps",
                   "--target", str(target), f"tokenizers=={CLASSIC_TOKENIZERS}"]
        if subprocess.run(command, capture_output=True).returncode != 0:
            return None
    return [str(target)]


def find_engines(cache: Path, fetch: bool) -> tuple[list[Engine], list[str]]:
    """The engines that import here, runeforge first, and notes on those that do not."""
    engines, notes = [], []
    candidates = [("runeforge", runeforge_path()), ("tokenizers", [])]
    classic = classic_tokenizers_path(cache, fetch)
    if classic:
        candidates.append(("tokenizers", classic))
    candidates.append(("tiktoken", []))
    for family, path in candidates:
        version = _probe(family, path)
        if version is None:
            notes.append(f"{family} ({os.pathsep.join(path) or 'installed'}) does not import: left out")
        elif all(e.label != f"{family} {version}" for e in engines):
            engines.append(Engine(f"{family} {version}", family, path))
    return engines, notes


def engines_to_json(engines: list[Engine]) -> str:
    return json.dumps([e.__dict__ for e in engines])
