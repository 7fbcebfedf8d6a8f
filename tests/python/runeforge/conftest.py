"""Fixtures of the runeforge package's tests: the oracle, and each published file loaded by both sides."""

import json
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import pytest

import runeforge


def oracle_module():
    """The oracle package, or a skip saying it is missing."""
    return pytest.importorskip("tokenizers", minversion="1.0", reason="the oracle, tokenizers>=1.0, is not installed")


@pytest.fixture(scope="session")
def oracle():
    return oracle_module()


@dataclass
class Loaded:
    name: str
    ours: runeforge.Tokenizer
    theirs: Any  # the oracle's CompiledTokenizer
    special_tokens: list[str]  # every added token's content, special or not


_oracles: dict[Path, Any] = {}
_loaded: dict[tuple[Path, str], Loaded] = {}


@pytest.fixture(params=["published", "saved"])
def layout(request):
    """How our side reads a published file: as published (mostly the layout "1.0"), or as the oracle saves it
    (`to_str()`, the layout "2.0", written at test time)."""
    return request.param


@pytest.fixture
def loaded(published_definition, layout, oracle):
    """Both tokenizers of one published file (loaded once per session); the oracle always reads the file as
    published, so the saved form is held to the same ids."""
    if published_definition is None:
        pytest.skip("no definition files in the data folder (set RUNEFORGE_DATA)")
    if published_definition not in _oracles:
        theirs = oracle.Tokenizer.from_file(str(published_definition))
        theirs.padding = theirs.truncation = None  # the ids the pipeline gives: neither padded nor truncated
        _oracles[published_definition] = (theirs.to_str(), theirs.compile())
    saved, theirs = _oracles[published_definition]
    key = (published_definition, layout)
    if key not in _loaded:
        if layout == "published":
            ours = runeforge.Tokenizer.from_file(published_definition)
        else:
            ours = runeforge.Tokenizer.from_str(saved)
        document = json.loads(published_definition.read_text(encoding="utf-8"))
        added = [token["content"] for token in document.get("added_tokens") or []]
        _loaded[key] = Loaded(f"{published_definition.stem} ({layout})", ours, theirs, added)
    return _loaded[key]


@pytest.fixture
def write_json(tmp_path):
    """write(document, name="tokenizer.json") -> str path of the document written as UTF-8 JSON."""

    def write(document, name="tokenizer.json"):
        path = tmp_path / name
        path.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
        return str(path)

    return write


@pytest.fixture
def run_python(tmp_path):
    """run(*arguments, stdin=None) -> CompletedProcess: this interpreter, in tmp_path, importing the runeforge
    under test (the working folder of a test run may hold the package's sources, which would come first)."""
    package_parent = os.path.dirname(os.path.dirname(runeforge.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")])))

    def run(*arguments, stdin=None):
        return subprocess.run([sys.executable, *map(str, arguments)], input=stdin, capture_output=True, cwd=tmp_path,
                              env=env, timeout=300, check=False)

    return run
