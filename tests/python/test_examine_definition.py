"""tools/examine_definition.py: what the module uses and ignores in a definition file."""

import json
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from examine_definition import Report, examine, main  # noqa: E402


def report_of(write_definition, model, **top) -> Report:
    return examine(Path(write_definition(model, top)))


def part(parts, name):
    found = [p for p in parts if p.name == name]
    assert found, f"{name} not among {[p.name for p in parts]}"
    return found[0]


IGNORED = [
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "end_of_word_suffix": "</w>"},
                 "model.end_of_word_suffix", "last symbol", id="bpe-end-of-word-suffix"),
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "continuing_subword_prefix": "##"},
                 "model.continuing_subword_prefix", "the module's BPE does not", id="bpe-prefix"),
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "continuing_subword_prefix": ""},
                 "model.continuing_subword_prefix", "no effect", id="bpe-empty-prefix"),
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "unk_token": "<unk>"},
                 "model.unk_token", "the module raises", id="bpe-unk-token"),
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "dropout": 0.1},
                 "model.dropout", "at random", id="bpe-dropout"),
    pytest.param({"type": "BPE", "vocab": {}, "merges": [], "ignore_merges": True},
                 "model.ignore_merges", "pair by pair", id="bpe-ignore-merges"),
    pytest.param({"type": "Unigram", "vocab": {"<unk>": 0}, "unk_id": 0, "byte_fallback": True},
                 "model.byte_fallback", "the module uses its own UNK", id="unigram-byte-fallback"),
    pytest.param({"type": "Unigram", "vocab": {"<unk>": 0}, "unk_id": 0},
                 "model.unk_id", "agrees", id="unigram-unk-id-agrees"),
    pytest.param({"type": "Unigram", "vocab": {"<unk>": 0, "<pad>": 1}, "unk_id": 1},
                 "model.unk_id", "takes `<unk>` (id 0)", id="unigram-unk-id-differs"),
    pytest.param({"type": "WordPiece", "vocab": {"[UNK]": 0, "<unk>": 1}, "unk_token": "<unk>"},
                 "model.unk_token", "takes `[UNK]` (id 0)", id="wordpiece-unk-token-differs"),
    pytest.param({"type": "WordPiece", "vocab": {"a": 0}, "max_input_chars_per_word": 100},
                 "model.max_input_chars_per_word", "over 100 characters", id="wordpiece-word-limit"),
    pytest.param({"type": "WordPiece", "vocab": {"a": 0}, "merges": ["a b"]},
                 "model.merges", "only BPE uses merges", id="merges-beside-wordpiece"),
    pytest.param({"type": "WordPiece", "vocab": {"a": 0}, "colour": "blue"},
                 "model.colour", "skipped", id="unknown-model-key"),
]


@pytest.mark.parametrize(("model", "name", "effect"), IGNORED)
def test_ignored_model_keys_and_their_effect(write_definition, model, name, effect):
    found = part(report_of(write_definition, model).ignores, name)
    assert effect in found.effect


def test_stages_beside_the_model_are_ignored(write_definition):
    stages = {"normalizer": {"type": "Lowercase"},
              "pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "ByteLevel"}]},
              "post_processor": {"type": "TemplateProcessing"}, "added_tokens": [{"id": 0, "content": "a"}],
              "decoder": None, "custom": 1}
    report = report_of(write_definition, {"type": "BPE", "vocab": {"a": 0}, "merges": []}, **stages)
    names = [p.name for p in report.ignores]
    assert names[:5] == ["normalizer", "pre_tokenizer", "post_processor", "added_tokens", "custom"]
    assert "Sequence (ByteLevel)" == part(report.ignores, "pre_tokenizer").value
    assert "byte alphabet" in part(report.ignores, "pre_tokenizer").effect
    assert "`a`" in part(report.ignores, "added_tokens").value


USED = [
    pytest.param({"type": "WordPiece", "vocab": {"a": 0, "<unk>": 1}}, "continuing_subword_prefix",
                 '"##" (the default)', id="wordpiece-default-prefix"),
    pytest.param({"type": "WordPiece", "vocab": {"a": 0, "<unk>": 1}}, "UNK", "`<unk>` id 1",
                 id="wordpiece-unk-by-second-name"),
    pytest.param({"type": "Unigram", "vocab": {"a": 0, "[UNK]": 1, "<unk>": 2}}, "UNK", "`<unk>` id 2",
                 id="unigram-unk-by-first-name"),
    pytest.param({"type": "Unigram", "vocab": {"a": 0}}, "UNK", "none", id="unigram-without-unk"),
    pytest.param({"type": "BPE", "vocab": {"a": 0, "b": 0}, "merges": ["a b", ["a", "b"]]}, "merges", "2 rules",
                 id="bpe-merges"),
    pytest.param({"type": "BPE", "vocab": {"a": 0, "b": 0}, "merges": []}, "vocab",
                 "2 tokens, ids 0..0, 1 sharing an id", id="shared-ids"),
    pytest.param({"unk_id": 0, "vocab": [["<unk>", 0], ["a", -1]]}, "scores", "2 scores (from the vocab list)",
                 id="unigram-list-scores"),
]


@pytest.mark.parametrize(("model", "name", "value"), USED)
def test_used_parts(write_definition, model, name, value):
    assert part(report_of(write_definition, model).uses, name).value == value


@pytest.mark.parametrize(("model", "status"), [
    pytest.param({"type": "BPE", "vocab": {}}, "loads as it is", id="accepted"),
    pytest.param({"vocab": {}, "merges": []}, "needs the converter", id="without-type"),
    pytest.param({"vocab": {}}, "does not load, and the converter refuses it", id="type-ambiguous"),
])
def test_status(write_definition, model, status):
    assert report_of(write_definition, model).status == status


def test_json_output_and_unreadable_file(write_raw_definition, capsys):
    path = write_raw_definition('{"model": {"vocab": {"a": 0}, "merges": []}}')
    assert main([path, "--json"]) == 0
    printed = json.loads(capsys.readouterr().out)
    assert printed["status"] == "needs the converter" and printed["kind"] == "BPE"
    assert main([write_raw_definition("{", name="broken.json")]) == 1
    assert "not valid JSON" in capsys.readouterr().err


# Kind, token count and verdict of each published file (data/tokenizers/README.md).
REAL = {
    "all-minilm-l6-v2": ("WordPiece", 30522, "loads as it is"),
    "bert-base-uncased": ("WordPiece", 30522, "needs the converter"),
    "bert-base-cased": ("WordPiece", 28996, "needs the converter"),
    "gpt2": ("BPE", 50257, "needs the converter"),
    "xlnet-base-cased": ("Unigram", 32000, "needs the converter"),
}


@pytest.mark.parametrize("name", REAL)
def test_real_files(data_dir, name, capsys):
    from _runeforge import PyTokenizer

    path = data_dir / "tokenizers" / f"{name}.json"
    if not path.exists():
        pytest.skip(f"{path} is missing")
    kind, tokens, status = REAL[name]
    report = examine(path)
    assert (report.kind, report.status) == (kind, status)
    assert part(report.uses, "vocab").value.startswith(f"{tokens} tokens")
    assert not report.warnings and not report.refusals
    assert {"pre_tokenizer", "post_processor", "added_tokens"} <= {p.name for p in report.ignores}
    try:
        PyTokenizer(str(path))
        loads = True
    except ValueError:
        loads = False
    assert loads == (status == "loads as it is")
    assert main([str(path)]) == 0 and f"layout: {status}" in capsys.readouterr().out
