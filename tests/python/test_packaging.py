"""The built distributions: the wheel's tag, contents and ABI, the sdist's
contents, and the wheel installed into a clean virtual environment.

They read the sdist and wheel in the folder RUNEFORGE_DIST names, which
dev/run_tests.sh fills with `python3 -m build` (a wheel built from the sdist).
"""

import json
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile
from email.parser import HeaderParser
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
STUB = REPO / "module" / "_runeforge.pyi"
PACKAGE_FILES = ["__init__.py", "__main__.py", "_native.pyi", "added_token.py", "decode_stream.py", "py.typed"]
WHEEL_TAG = "cp311-abi3-linux_x86_64"


def only_file(folder, pattern):
    found = sorted(folder.glob(pattern))
    assert len(found) == 1, f"expected one {pattern} in {folder}, found {[path.name for path in found]}"
    return found[0]


def run(command, **kwargs):
    """Runs a command, failing the test with its output when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)
    assert result.returncode == 0, f"{' '.join(map(str, command))}:\n{result.stdout}{result.stderr}"
    return result


@pytest.fixture(scope="module")
def dist_dir():
    configured = os.environ.get("RUNEFORGE_DIST")
    if not configured:
        pytest.skip("RUNEFORGE_DIST names no folder of built distributions (dev/run_tests.sh builds them)")
    return Path(configured)


@pytest.fixture(scope="module")
def wheel(dist_dir):
    return only_file(dist_dir, "*.whl")


@pytest.fixture(scope="module")
def sdist(dist_dir):
    return only_file(dist_dir, "*.tar.gz")


@pytest.fixture(scope="module")
def clean_venv(tmp_path_factory, wheel):
    """The python of a new virtual environment, without system site packages, holding the wheel alone."""
    root = tmp_path_factory.mktemp("clean-venv")
    run([sys.executable, "-m", "venv", root])
    python = root / "bin" / "python"
    run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps", wheel])
    return python


def test_wheel_is_tagged_for_every_cpython_from_3_11(wheel):
    assert wheel.name.removesuffix(".whl").split("-")[2:] == WHEEL_TAG.split("-")
    with zipfile.ZipFile(wheel) as archive:
        metadata_name = next(name for name in archive.namelist() if name.endswith(".dist-info/WHEEL"))
        metadata = HeaderParser().parsestr(archive.read(metadata_name).decode())
    assert metadata.get_all("Tag") == [WHEEL_TAG]
    assert metadata["Root-Is-Purelib"] == "false"


def test_wheel_holds_the_modules_and_their_stubs(wheel):
    with zipfile.ZipFile(wheel) as archive:
        payload = {name for name in archive.namelist() if not name.split("/")[0].endswith(".dist-info")}
        package = {f"runeforge/{name}" for name in [*PACKAGE_FILES, "_native.abi3.so"]}
        assert payload == {"_runeforge.abi3.so", "_runeforge.pyi", "_runeforge-stubs/__init__.pyi", *package}
        for stub in ("_runeforge.pyi", "_runeforge-stubs/__init__.pyi"):
            assert archive.read(stub) == STUB.read_bytes(), stub
        for name in PACKAGE_FILES:
            assert archive.read(f"runeforge/{name}") == (REPO / "runeforge" / name).read_bytes(), name


def test_wheel_passes_abi3audit(wheel):
    pytest.importorskip("abi3audit", reason="abi3audit is not installed (dev/run_tests.sh installs it)")
    report = json.loads(run([sys.executable, "-m", "abi3audit", "--strict", "--report", wheel]).stdout)
    # The report has one top-level entry, the audited inputs by path.
    (audited,) = report.values()
    extensions = audited[str(wheel)]["wheel"]
    assert sorted(extension["name"] for extension in extensions) == ["_native.abi3.so", "_runeforge.abi3.so"]
    for extension in extensions:
        result = extension["result"]
        assert result["is_abi3"] and result["is_abi3_baseline_compatible"], result
        assert result["computed"] == "3.11" and result["non_abi3_symbols"] == [], result


def test_sdist_holds_every_tracked_file_and_nothing_ignored(sdist):
    if shutil.which("git") is None or subprocess.run(["git", "-C", REPO, "rev-parse"], capture_output=True).returncode:
        pytest.skip(f"{REPO} is not a git checkout, so there is no list of tracked files to compare with")
    with tarfile.open(sdist) as archive:
        members = {member.name.split("/", 1)[1] for member in archive.getmembers() if member.isfile()}
    tracked = set(run(["git", "-C", REPO, "ls-files"]).stdout.splitlines())
    assert tracked - members == set()
    # Ignored paths are build folders, bench output and caches; the builds of
    # dev/run_tests.sh have filled build/ before the sdist is made.
    listed = "\n".join(sorted(members)) + "\n"
    ignored = subprocess.run(
        ["git", "-C", REPO, "check-ignore", "--no-index", "--stdin"], input=listed, capture_output=True, text=True
    )
    assert ignored.returncode == 1, f"sdist holds ignored files:\n{ignored.stdout}{ignored.stderr}"


def test_wheel_imports_and_encodes_in_a_clean_environment(clean_venv, tmp_path):
    definition = tmp_path / "tokenizer.json"
    vocab = {"[UNK]": 0, "un": 1, "##aff": 2, "##able": 3}
    definition.write_text(json.dumps({"model": {"type": "WordPiece", "vocab": vocab}}))
    script = (
        "import json, sys, _runeforge;"
        "print(json.dumps([_runeforge.__file__, _runeforge.PyTokenizer(sys.argv[1]).encode('unaffable xyz')]))"
    )
    # -I: neither PYTHONPATH nor the working folder can supply another build.
    output = run([clean_venv, "-I", "-c", script, definition], cwd=tmp_path).stdout
    module_file, ids = json.loads(output)
    assert Path(module_file).is_relative_to(clean_venv.parent.parent)
    assert ids == [1, 2, 3, 0]


def test_the_package_imports_encodes_and_runs_in_a_clean_environment(clean_venv, tmp_path):
    definition = tmp_path / "tokenizer.json"
    model = {"type": "WordPiece", "vocab": {"[UNK]": 0, "hi": 1}, "unk_token": "[UNK]",
             "continuing_subword_prefix": "##", "max_input_chars_per_word": 100}
    definition.write_text(json.dumps({"model": model}))
    script = (
        "import json, sys, runeforge; t = runeforge.Tokenizer.from_file(sys.argv[1]); print(json.dumps("
        "[runeforge.__file__, t.encode('hi'), t.encode_batch(['x', 'hi']), list(t.encode_to_array('hi'))]))"
    )
    output = run([clean_venv, "-I", "-c", script, definition], cwd=tmp_path).stdout
    package_file, *ids = json.loads(output)
    assert Path(package_file).is_relative_to(clean_venv.parent.parent)
    assert ids == [[1], [[0], [1]], [1]]
    (tmp_path / "in.txt").write_text("hi\nx\n")
    command = [clean_venv, "-I", "-m", "runeforge", "encode", "--tokenizer", definition, "in.txt", "-o", "ids.bin"]
    assert "ids per byte" in run(command, cwd=tmp_path).stderr
    assert (tmp_path / "ids.bin").read_bytes() == bytes([1, 0, 0, 0])


def test_mypy_finds_the_installed_stub(clean_venv, tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (dev/run_tests.sh installs it)")
    env = {key: value for key, value in os.environ.items() if key != "MYPYPATH"}
    env["MYPY_CACHE_DIR"] = str(tmp_path / "mypy-cache")
    for usage in ("stub_usage.py", "runeforge/pipeline_stub_usage.py"):
        command = [sys.executable, "-m", "mypy", "--strict", "--python-executable", clean_venv]
        run([*command, REPO / "tests" / "python" / usage], cwd=tmp_path, env=env)
