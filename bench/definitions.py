"""Definition files in the two layouts the engines read, derived from one source file.

runeforge gets the source through tools/convert_definition.py (it reads only the
`model` section, with `model.type` stated and an object `vocab`); the peer gets the
same model with every other stage switched off, so both do the same work:
whitespace split, then the model.
"""

import hashlib
import json
import sys
from dataclasses import asdict, dataclass
from pathlib import Path

from settings import BENCH_DIR, REPO_ROOT
from tiktoken_ranks import write_tiktoken_files

sys.path.insert(0, str(REPO_ROOT / "tools"))

from convert_definition import convert_file  # noqa: E402

# The code that writes the derived files is part of their cache key.
_PREP_CODE = [BENCH_DIR / name for name in ("definitions.py", "tiktoken_ranks.py", "byte_level.py")] \
    + [REPO_ROOT / "tools" / name for name in ("convert_definition.py", "definition_layout.py",
                                                 "definition_reading.py")]

# The peer's WordPiece turns longer words into UNK unread; ours has no limit.
NO_WORD_LIMIT = 1_000_000_000

# The published files benchmarked by default; all-minilm-l6-v2 has the same
# vocabulary as bert-base-uncased and is left out as a duplicate.
PUBLISHED = ["bert-base-uncased", "bert-base-cased", "gpt2", "xlnet-base-cased"]


@dataclass
class Definition:
    name: str
    kind: str  # "WordPiece", "BPE" or "Unigram"
    byte_level: bool
    origin: str  # "published" or "trained"
    runeforge_path: str
    peer_path: str
    tiktoken_path: str | None = None  # BPE only: ranks file
    tiktoken_meta: str | None = None  # BPE only: pattern and rank-to-id map

    def to_json(self) -> dict:
        return asdict(self)


def is_byte_level(document: dict) -> bool:
    stages = json.dumps([document.get("pre_tokenizer"), document.get("decoder")])
    return '"ByteLevel"' in stages


def peer_document(document: dict, kind: str) -> dict:
    """The source with normalizer, pre-tokenizer (whitespace split only), post-processor
    and added tokens replaced, so that the peer runs nothing but the model."""
    peer = dict(document)
    peer.update(normalizer=None, post_processor=None, added_tokens=[], truncation=None, padding=None)
    peer["pre_tokenizer"] = {"type": "WhitespaceSplit"}
    peer["model"] = dict(document["model"], type=kind)
    if kind == "WordPiece":
        peer["model"]["max_input_chars_per_word"] = NO_WORD_LIMIT
    return peer


def prepare(source: Path, out_dir: Path, name: str, origin: str) -> Definition:
    """Writes both layouts (and the tiktoken table for BPE) into out_dir."""
    document = json.loads(source.read_text(encoding="utf-8"))
    ours = out_dir / f"{name}.runeforge.json"
    kind = convert_file(source, ours).kind  # a refusal raises DefinitionError with its reasons
    peer = peer_document(document, kind)
    definition = Definition(name, kind, is_byte_level(document), origin, str(ours), str(out_dir / f"{name}.peer.json"))
    _write_json(Path(definition.peer_path), peer)
    if kind == "BPE":
        definition.tiktoken_path = str(out_dir / f"{name}.tiktoken")
        definition.tiktoken_meta = str(out_dir / f"{name}.tiktoken.json")
        write_tiktoken_files(peer["model"], definition.byte_level,
                             Path(definition.tiktoken_path), Path(definition.tiktoken_meta))
    return definition


def _write_json(path: Path, document: dict) -> None:
    path.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")


def file_digest(*paths: Path, extra: str = "") -> str:
    """A short hash of the files' contents and an extra string, used as a cache key."""
    digest = hashlib.sha256(extra.encode())
    for path in paths:
        digest.update(hashlib.sha256(path.read_bytes()).digest())
    return digest.hexdigest()[:16]


def prepare_cached(source: Path, cache: Path, name: str, origin: str) -> Definition:
    """prepare(), reusing the result when the source and this code's version are unchanged."""
    out_dir = cache / "defs" / f"{name}-{file_digest(source, *_PREP_CODE)}"
    marker = out_dir / "definition.json"
    if marker.exists():
        return Definition(**json.loads(marker.read_text()))
    out_dir.mkdir(parents=True, exist_ok=True)
    definition = prepare(source, out_dir, name, origin)
    marker.write_text(json.dumps(definition.to_json()))
    return definition
