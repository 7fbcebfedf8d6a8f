"""The type stub against the module, and the examples under mypy --strict.

mypy reads the stub from the source tree here (MYPYPATH), so these tests hold
for whichever build of the module is imported; test_packaging.py checks that
the installed wheel's copy is found.
"""

import os
import site
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy", reason="mypy is not installed (dev/run_tests.sh installs it)")

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = sorted((REPO / "examples").glob("*.py"))


@pytest.fixture(scope="module")
def run_mypy(tmp_path_factory):
    """run(*args) -> CompletedProcess: mypy on the source tree's stub, output in stdout."""
    cache = tmp_path_factory.mktemp("mypy-cache")
    # The cache outside the repo, so that mypy leaves nothing there.
    # The runeforge package as imported here (a build folder links its sources beside its module).
    import runeforge

    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(runeforge.__file__)))
    # An installed wheel's site-packages is mypy's own search path, which it
    # refuses to be given again in MYPYPATH.
    installed = package_parent in {*site.getsitepackages(), site.getusersitepackages()}
    search = os.pathsep.join([str(REPO / "module"), *([] if installed else [package_parent])])
    env = {**os.environ, "MYPYPATH": search, "MYPY_CACHE_DIR": str(cache)}

    def run(*args):
        command = [sys.executable, "-m", *args]
        return subprocess.run(command, cwd=cache, env=env, capture_output=True, text=True, check=False)

    return run


def test_stub_matches_the_module(run_mypy):
    # stubtest compares names, parameter kinds and names, and finality with
    # the imported module; the types themselves are checked by the next test.
    result = run_mypy("mypy.stubtest", "_runeforge")
    assert result.returncode == 0, result.stdout + result.stderr


def test_stub_types_the_documented_calls(run_mypy):
    result = run_mypy("mypy", "--strict", str(REPO / "tests" / "python" / "stub_usage.py"))
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("example", EXAMPLES, ids=[path.name for path in EXAMPLES])
def test_example_passes_mypy_strict(run_mypy, example):
    result = run_mypy("mypy", "--strict", str(example))
    output = result.stdout + result.stderr
    hint = ""
    if "import-untyped" in output or "import-not-found" in output:
        hint = (
            "\nThe example imports a package mypy finds no types for (not installed, "
            "or without stubs): the example's author adds it and its stub package "
            "(types-...) to dev/requirements.txt."
        )
    assert result.returncode == 0, f"mypy --strict fails on examples/{example.name}:\n{output}{hint}"
