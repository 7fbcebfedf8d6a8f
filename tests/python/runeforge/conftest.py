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


_loaded: dict[Path, Loaded] = {}


@pytest.fixture
def loaded(published_definition, oracle):
    """Both tokenizers of one published file (loaded once per session)."""
    if published_definition is None:
        pytest.skip("no definition files in the data folder (set RUNEFORGE_DATA)")
    if published_definition not in _loaded:
        ours = runeforge.Tokenizer.from_file(published_definition)
        theirs = oracle.Tokenizer.from_file(str(published_definition))
        theirs.padding = theirs.truncation = None  # the ids the pipeline gives: neither padded nor truncated
        theirs = theirs.compile()
        document = json.loads(published_definition.read_text(encoding="utf-8"))
        added = [token["content"] for token in document.get("added_tokens") or []]
        _loaded[published_definition] = Loaded(published_definition.stem, ours, theirs, added)
    return _loaded[published_definition]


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
