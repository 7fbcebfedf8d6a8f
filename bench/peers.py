"""Locating the engines: each one runs in worker processes with its own import path."""

import importlib.util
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


def probe(family: str, pythonpath: list[str], needs: str = "") -> str | None:
    """The engine's version as a worker process sees it, or None when it cannot be imported
    (or `needs`, an expression on the module, is false). Run from the benchmark folder, as
    the workers are, so a source tree in the current folder shadows nothing."""
    module = {"runeforge": "_runeforge", "runeforge-pipeline": "runeforge",
              "tokenizers-pipeline": "tokenizers"}.get(family, family)
    distribution = module.lstrip("_")
    code = (f"import {module}, importlib.metadata as m\n"
            f"assert {needs or 'True'}\n"
            f"try: print(m.version({distribution!r}) if {module}.__file__ else '')\n"
            "except m.PackageNotFoundError: print('')")
    engine = Engine("probe", family, pythonpath)
    done = subprocess.run([sys.executable, "-c", code], env=engine.env(), capture_output=True, text=True,
                          cwd=BENCH_DIR)
    if done.returncode != 0:
        return None
    return done.stdout.strip() or revision()


def revision() -> str:
    """A build tree has no installed version: name it by the checked-out revision."""
    done = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                          cwd=REPO_ROOT)
    return "at " + (done.stdout.strip() or "unknown revision")


def runeforge_path(folder: str = "module", built: str = "_runeforge*.so") -> list[str]:
    """The folders of RUNEFORGE_MODULE_PATH (os.pathsep between them) that hold `built`, else the
    benchmark build tree's `folder` when it holds it (the package's is python/, holding
    runeforge/_native*.so), else whatever is installed. A configured folder without `built` is
    passed over, so that an installed release is never measured under the build's name."""
    configured = [Path(entry) for entry in os.environ.get("RUNEFORGE_MODULE_PATH", "").split(os.pathsep) if entry]
    if configured:
        return [str(entry) for entry in configured if any(entry.glob(built))][:1]
    build = REPO_ROOT / "build" / "bench" / folder
    return [str(build)] if any(build.glob(built)) else []


def pinned_path(cache: Path, requirement: str, fetch: bool) -> list[str] | None:
    """An import path holding exactly the required release (name==version), installed
    with pip into the cache on first use (never into the environment)."""
    target = cache / "pydeps" / requirement.replace("==", "-")
    if not (target / requirement.split("==")[0]).is_dir():
        if not fetch:
            return None
        command = [sys.executable, "-m", "pip", "install", "-q", "--no-deps", "--target", str(target), requirement]
        if subprocess.run(command, capture_output=True).returncode != 0:
            return None
    return [str(target)]


def trainer_path(cache: Path, fetch: bool) -> list[str] | None:
    """An import path whose tokenizers has trainers: the installed one, or a pinned
    release (tokenizers 1.x has none)."""
    if importlib.util.find_spec("tokenizers") and importlib.util.find_spec("tokenizers.trainers"):
        return []
    return pinned_path(cache, f"tokenizers=={CLASSIC_TOKENIZERS}", fetch)


def find_engines(cache: Path, fetch: bool, also: list[str]) -> tuple[list[Engine], list[str]]:
    """The engines that import here, runeforge first, then the installed peers, then the
    pinned releases asked for in also (such as tokenizers==1.0.0); and notes on those left out."""
    engines, notes = [], []
    candidates = [("runeforge", runeforge_path()), ("tokenizers", []), ("tiktoken", [])]
    for requirement in also:
        path = pinned_path(cache, requirement, fetch)
        if path is None:
            notes.append(f"{requirement} could not be installed into the cache: left out")
        else:
            candidates.append((requirement.split("==")[0], path))
    order = {"runeforge": 0, "tokenizers": 1, "tiktoken": 2}
    for family, path in sorted(candidates, key=lambda c: order.get(c[0], 3)):
        version = probe(family, path)
        if version is not None and family == "runeforge" and path:
            version = revision()  # a build tree shadows any installed runeforge and its version
        label = f"{family} {version}"
        if version is None:
            notes.append(f"{family} ({os.pathsep.join(path) or 'installed'}) does not import: left out")
        elif all(e.label != label for e in engines):
            engines.append(Engine(label, family, path))
    return engines, notes
