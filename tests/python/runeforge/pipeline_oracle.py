"""Both tokenizers built from one definition: runeforge's and the reference's (tokenizers 1.0 or later).

Tests of single pipeline components write a small definition around the component and compare what
the two make of it; each test skips when either side cannot be imported.
"""

import json

import pytest


def reference_module():
    """The reference package, or a skip when tokenizers>=1 is not importable."""
    tokenizers = pytest.importorskip("tokenizers", reason="the reference needs tokenizers>=1")
    if int(tokenizers.__version__.split(".")[0]) < 1:
        pytest.skip(f"the reference needs tokenizers>=1, found {tokenizers.__version__}")
    return tokenizers


def runeforge_class():
    """runeforge.Tokenizer, or a skip when the package is not built."""
    runeforge = pytest.importorskip("runeforge", reason="the runeforge package is not built")
    if not hasattr(runeforge, "Tokenizer"):
        pytest.skip("the runeforge package has no Tokenizer")
    return runeforge.Tokenizer


PUBLISHED = ["bert-base-uncased", "bert-base-cased", "chinese-bert-wwm", "all-minilm-l6-v2", "gpt2", "gpt-neox-olmo",
             "deepseek-v3", "t5-base", "xlnet-base-cased"]


def load_published(data_dir, name):
    """(ours, reference) loaded from the published file `name` of the data folder."""
    path = str(data_dir / "tokenizers" / f"{name}.json")
    return runeforge_class().from_file(path), reference_module().Tokenizer.from_file(path).compile()


def wordpiece_definition(tokens, **components):
    """A definition whose WordPiece vocabulary holds `tokens` (ids in order, "[UNK]" first) and `components`."""
    vocab = {token: i for i, token in enumerate(dict.fromkeys(["[UNK]", *tokens]))}
    model = {"type": "WordPiece", "vocab": vocab, "unk_token": "[UNK]", "continuing_subword_prefix": "##",
             "max_input_chars_per_word": 100}
    return {"model": model, **components}


class Outcome:
    """What one side made of a call: its value, or that it raised."""

    def __init__(self, call):
        try:
            self.value, self.raised = call(), None
        except BaseException as error:  # the reference raises its panics as a BaseException
            if isinstance(error, (KeyboardInterrupt, SystemExit)):
                raise
            self.value, self.raised = None, error

    def agrees_with(self, other):
        return (self.raised is None) == (other.raised is None) and self.value == other.value

    def __repr__(self):
        return f"raised {type(self.raised).__name__}: {self.raised}" if self.raised else repr(self.value)


def load_both(definition):
    """(ours, reference) Outcomes of loading `definition` (a dict)."""
    text = json.dumps(definition, ensure_ascii=False)
    ours_class, reference = runeforge_class(), reference_module()
    return (Outcome(lambda: ours_class.from_str(text)),
            Outcome(lambda: reference.Tokenizer.from_str(text).compile()))
