"""Definition files trained on the benchmark text, so that every model kind is also
measured on a vocabulary whose alphabet matches raw text (no byte-level mapping)."""

import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from corpora import Corpus, split_words
from definitions import file_digest
from peers import Engine


@dataclass
class TrainingPlan:
    kind: str
    name: str
    extra_merges: int | None  # BPE: merges wanted beyond the alphabet
    vocab_size: int | None  # WordPiece, Unigram


def plans(quick: bool) -> list[TrainingPlan]:
    scale = 8 if quick else 1
    return [
        TrainingPlan("WordPiece", "trained-wordpiece", None, 30_000 // scale),
        TrainingPlan("BPE", "trained-bpe", 50_000 // scale, None),
        TrainingPlan("Unigram", "trained-unigram", None, 32_000 // scale),
    ]


def alphabet_size(corpora: list[Corpus]) -> int:
    return len({c for corpus in corpora for w in split_words(corpus.text) for c in w})


def write_training_text(corpora: list[Corpus], cache: Path) -> Path:
    """The corpora as one file, named by its hash, for the trainer to read."""
    text = "\n".join(c.text for c in corpora)
    scratch = cache / "train-text.tmp"
    scratch.write_text(text, encoding="utf-8")
    final = cache / f"train-text-{file_digest(scratch)}.txt"
    scratch.replace(final)
    return final


def train_cached(plan: TrainingPlan, corpora: list[Corpus], cache: Path, trainer: Engine) -> Path:
    """The trained file for the plan, trained once per text, size and trainer version."""
    text_file = write_training_text(corpora, cache)
    size = plan.vocab_size or alphabet_size(corpora) + plan.extra_merges
    key = file_digest(text_file, Path(__file__).with_name("train_worker.py"),
                      extra=f"{plan.kind}/{size}/{trainer.label}")
    out = cache / "trained" / f"{plan.name}-{key}.json"
    if not out.exists():
        out.parent.mkdir(parents=True, exist_ok=True)
        scratch = out.with_suffix(".tmp")
        command = [sys.executable, str(Path(__file__).with_name("train_worker.py")),
                   plan.kind, str(size), str(scratch), str(text_file)]
        subprocess.run(command, env=trainer.env(), check=True)
        scratch.replace(out)
    return out
