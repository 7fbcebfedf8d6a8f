"""The package's stubs against the imported module, the documented calls and the command under mypy --strict.

mypy reads the stubs of the runeforge package that is imported here (a build folder or the installed
wheel), so these tests hold for whichever build is under test.
"""

import os
import site
import subprocess
import sys
from pathlib import Path

import pytest

import runeforge

pytest.importorskip("mypy", reason="mypy is not installed (dev/requirements.txt lists it)")

# Not resolved: a build folder links the package's sources beside its module.
PACKAGE = Path(os.path.abspath(runeforge.__file__)).parent


@pytest.fixture(scope="module")
def run_mypy(tmp_path_factory):
    """run(*args) -> CompletedProcess: mypy with the imported package on its path, output in stdout."""
    cache = tmp_path_factory.mktemp("mypy-cache")
    search = os.pathsep.join(filter(None, [str(PACKAGE.parent), os.environ.get("PYTHONPATH")]))
    env = {**os.environ, "PYTHONPATH": search, "MYPY_CACHE_DIR": str(cache)}
    # An installed wheel's site-packages is mypy's own search path, which it
    # refuses to be given again in MYPYPATH.
    if str(PACKAGE.parent) not in {*site.getsitepackages(), site.getusersitepackages()}:
        env["MYPYPATH"] = str(PACKAGE.parent)

    def run(*args):
        return subprocess.run([sys.executable, "-m", *args], cwd=cache, env=env, capture_output=True, text=True,
                              check=False)

    return run


def test_stubs_match_the_module(run_mypy):
    allowlist = Path(__file__).with_name("stubtest_allowlist.txt")
    result = run_mypy("mypy.stubtest", "--allowlist", str(allowlist), "runeforge")
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("target", ["usage", "package"])
def test_strict_typing(run_mypy, target):
    usage = Path(__file__).with_name("pipeline_stub_usage.py")
    result = run_mypy("mypy", "--strict", *([str(usage)] if target == "usage" else ["-p", "runeforge"]))
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_is_marked_typed():
    assert (PACKAGE / "py.typed").exists() and (PACKAGE / "_native.pyi").exists()
