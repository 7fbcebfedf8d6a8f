"""Shared fixtures: definition files written into tmp_path, and the data folder."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"

# `python3 -m pytest` puts the working folder first on sys.path; in the repository's root that makes
# `import runeforge` find the package's sources, which lack the extension module, instead of the build
# or the installed wheel under test.
sys.path[:] = [entry for entry in sys.path if Path(entry or ".").resolve() != REPO]


def model_section(type_, vocab, *, merges=None, vocab_scores=None, prefix=None, **extra):
    """The `model` object of a definition file; keys given as None are left out.

    `extra` adds further keys to the model as they are (for example a second
    spelling of a key, or keys the module must skip).
    """
    model = {"type": type_, "vocab": vocab}
    optional = {"merges": merges, "vocab_scores": vocab_scores, "continuing_subword_prefix": prefix}
    model.update({key: value for key, value in optional.items() if value is not None})
    model.update(extra)
    return model


@pytest.fixture
def write_raw_definition(tmp_path):
    """write(data, name="tokenizer.json") -> path: writes bytes, or str as UTF-8, as they are."""

    def write(data, name="tokenizer.json"):
        path = tmp_path / name
        path.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
        return str(path)

    return write


@pytest.fixture
def write_definition(write_raw_definition):
    """write(model, extra_top_level=None, name="tokenizer.json") -> path.

    `model` is the dict stored under "model" (see `make_model`);
    `extra_top_level` adds keys beside it. Non-ASCII text is written as raw
    UTF-8, not as JSON escapes.
    """

    def write(model, extra_top_level=None, name="tokenizer.json"):
        document = {**(extra_top_level or {}), "model": model}
        return write_raw_definition(json.dumps(document, ensure_ascii=False), name)

    return write


@pytest.fixture
def make_model():
    """make(type_, vocab, *, merges=None, vocab_scores=None, prefix=None, **extra) -> dict."""
    return model_section


@pytest.fixture
def make_tokenizer(write_definition):
    """make(type_, vocab, **model_keys) -> PyTokenizer built from a fresh definition file."""
    from _runeforge import PyTokenizer

    def make(type_, vocab, **model_keys):
        return PyTokenizer(write_definition(model_section(type_, vocab, **model_keys)))

    return make


def data_folder():
    """Where the real data is looked for: RUNEFORGE_DATA, else ../shared/data beside the repository."""
    configured = os.environ.get("RUNEFORGE_DATA")
    return Path(configured) if configured else Path(__file__).resolve().parents[2] / ".." / "shared" / "data"


@pytest.fixture(scope="session")
def data_dir():
    """The folder of real data (tokenizers/, text/, jsontestsuite/); skips when absent."""
    path = data_folder()
    if not path.is_dir():
        pytest.skip(f"no data folder at {path} (set RUNEFORGE_DATA to point at one)")
    return path


def pytest_generate_tests(metafunc):
    """A test taking `published_definition` runs once per file of the data folder's tokenizers/, named by its
    stem (so `-k gpt2` selects one file); without files, once with None, for the test to skip."""
    if "published_definition" in metafunc.fixturenames:
        files = sorted((data_folder() / "tokenizers").glob("*.json"))
        metafunc.parametrize("published_definition", files or [None], ids=[path.stem for path in files] or ["none"])


@pytest.fixture
def run_example():
    """run(script, *arguments) -> stdout: runs examples/<script> as a user would; fails the test if it fails."""
    import _runeforge
    import runeforge

    # The example must find the modules under test even where they are not installed in the interpreter's paths.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(runeforge.__file__)))
    search_path = [os.path.dirname(_runeforge.__file__), package_parent, os.environ.get("PYTHONPATH", "")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, search_path)))

    def run(script, *arguments):
        result = subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, arguments)],
                                capture_output=True, text=True, env=env, timeout=300)
        assert result.returncode == 0, result.stderr
        return result.stdout

    return run
