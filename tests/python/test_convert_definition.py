"""tools/convert_definition.py: rewrites older definition files into the accepted layout,
and refuses the files whose rewrite would not give the ids their model means."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(REPO / "bench"))

from convert_definition import main  # noqa: E402
from definition_layout import judge  # noqa: E402
from definition_reading import DefinitionError, parse_definition  # noqa: E402

WORDPIECE = {"unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
             "vocab": {"[UNK]": 0, "un": 1, "##aff": 2, "##able": 3}}
# With its score "ab" loses to "a", "b"; without (-10 each) it would win.
UNIGRAM = {"unk_id": 0, "vocab": [["<unk>", 0.0], ["a", -1.0], ["b", -1.0], ["ab", -2.5]]}
BPE = {"dropout": None, "unk_token": None, "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]}
STAGES = {"version": "1.0", "normalizer": {"type": "Lowercase"}, "added_tokens": [{"id": 0, "content": "[UNK]"}]}


def text_of(model, **top):
    return json.dumps({**top, "model": model}, ensure_ascii=False, indent=2)


def convert(tmp_path, text, capsys):
    source, out = tmp_path / "in.json", tmp_path / "out.json"
    source.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
    status = main([str(source), str(out)])
    return status, out, capsys.readouterr().err


CONVERTED = [
    pytest.param(text_of(WORDPIECE, **STAGES), "unaffable xyz", [1, 2, 3, 0], ["WordPiece", "inferred"],
                 id="wordpiece-without-type"),
    pytest.param(text_of(BPE, **STAGES), "ab ba", [2, 1, 0], ["BPE", "`merges`"], id="bpe-without-type"),
    pytest.param(text_of({**BPE, "merges": [["a", "b"]]}), "ab ba", [2, 1, 0], ["BPE"], id="bpe-pair-merges"),
    pytest.param(text_of(UNIGRAM, **STAGES), "ab ba c", [1, 2, 2, 1, 0], ["Unigram", "list of [token, score]"],
                 id="unigram-list"),
    pytest.param(text_of({"type": "Unigram", **UNIGRAM, "byte_fallback": False}), "ab", [1, 2],
                 ["stated in `model.type`", "object of 4 ids"], id="unigram-list-type-stated"),
    pytest.param("\ufeff" + text_of({"type": "WordPiece", **WORDPIECE}), "unaffable", [1, 2, 3],
                 ["byte-order mark dropped"], id="byte-order-mark"),
]


@pytest.mark.parametrize(("text", "words", "ids", "said"), CONVERTED)
def test_converted_file_loads_and_gives_the_ids(tmp_path, capsys, text, words, ids, said):
    from _runeforge import PyTokenizer

    status, out, err = convert(tmp_path, text, capsys)
    assert status == 0, err
    assert all(fragment in err for fragment in said), err
    assert PyTokenizer(str(out)).encode(words) == ids
    before, after = json.loads(text.lstrip("\ufeff")), json.loads(out.read_text(encoding="utf-8"))
    model = after.pop("model")
    assert after == {k: v for k, v in before.items() if k != "model"}, "keys beside the model are kept"
    assert next(iter(model)) == "type"
    if isinstance(before["model"]["vocab"], list):
        pairs = model.pop("vocab_scores")
        assert model["vocab"] == {token: i for i, (token, _) in enumerate(before["model"]["vocab"])}
        model["vocab"] = pairs
    assert {k: v for k, v in model.items() if k != "type" or "type" in before["model"]} == before["model"]


REFUSED = [
    pytest.param(text_of({"unk_id": 0, "vocab": [["<unk>", 0], ["a", -1], ["a", -2]]}), "listed more than once",
                 id="unigram-repeated-token"),
    pytest.param(text_of({"unk_id": 0, "vocab": [["<unk>", 0], ["a", "-1"]]}), "are not numbers",
                 id="unigram-score-string"),
    pytest.param(text_of({"unk_id": 0, "vocab": [["<unk>", 0], ["a", True]]}), "are not numbers",
                 id="unigram-score-boolean"),
    pytest.param(text_of({"unk_id": 0, "vocab": [["<unk>", 0], ["a"]]}), "not [token, score] pairs",
                 id="unigram-entry-not-a-pair"),
    pytest.param(text_of({"unk_id": 0, "vocab": [["<pad>", 0], ["<unk>", 0]]}), "takes `<unk>` (id 1)",
                 id="unigram-unk-id-names-another-token"),
    pytest.param(text_of({"unk_id": None, "vocab": [["<unk>", 0], ["a", -1]]}), "instead of an error",
                 id="unigram-no-unk-id-but-module-finds-one"),
    pytest.param(text_of({"unk_id": 0, "vocab": [["<oov>", 0], ["a", -1]]}), "has neither",
                 id="unigram-unk-id-but-module-finds-none"),
    pytest.param(text_of({"unk_id": 5, "vocab": [["<unk>", 0]]}), "`unk_id` 5 (no token)",
                 id="unigram-unk-id-past-the-end"),
    pytest.param(text_of({"unk_id": "0", "vocab": [["<unk>", 0]]}), "`unk_id` is not an integer",
                 id="unigram-unk-id-not-an-integer"),
    pytest.param(text_of({"vocab": [["<unk>", 0]], "vocab_scores": [["<unk>", 0]], "unk_id": 0}),
                 "read twice", id="unigram-list-and-vocab-scores"),
    pytest.param(text_of({**WORDPIECE, "unk_token": "<oov>", "vocab": {"[UNK]": 0, "<oov>": 1}}),
                 "takes `[UNK]` (id 0)", id="wordpiece-unk-token-not-the-modules"),
    pytest.param(text_of({"vocab": {"a": 0}, "unk_token": "[UNK]"}), "fits WordPiece and WordLevel alike",
                 id="type-ambiguous"),
    pytest.param(text_of({"vocab": [["a", 0]], "merges": []}), "fits no kind", id="type-contradicted"),
    pytest.param(text_of({"vocab": "a"}), "neither an object nor a list", id="vocab-neither-object-nor-list"),
    pytest.param(text_of({"type": "WordLevel", "vocab": {"a": 0}, "unk_token": "a"}),
                 'model type "WordLevel" is not one the module serves', id="type-not-served"),
    pytest.param(text_of({**BPE, "type": "bpe"}), 'model type "bpe"', id="type-in-other-case"),
    pytest.param(text_of({"type": "BPE", "vocab": [["a", 0]], "merges": []}), "only a Unigram model has",
                 id="list-vocab-for-bpe"),
    pytest.param(text_of({**BPE, "merges": [1]}), "neither \"left right\" strings", id="merge-a-number"),
    pytest.param(text_of({**BPE, "merges": [["a", "b", "c"]]}), "neither \"left right\" strings",
                 id="merge-three-strings"),
    pytest.param(text_of({**BPE, "merges": ["a b c"]}), "without exactly one inner space", id="merge-two-spaces"),
    pytest.param(text_of({**BPE, "merges": ["ab"]}), "without exactly one inner space", id="merge-no-space"),
    pytest.param(text_of({**BPE, "vocab": {"a": -1}}), "are not integers 0..4294967295", id="id-negative"),
    pytest.param(text_of({**WORDPIECE, "continuing_subword_prefix": 5}), "is not a string", id="prefix-a-number"),
    pytest.param('{"model": {"vocab": {"a": 0}, "unk_id": 0, "unk_id": 1, "vocab_scores": []}}', "given twice",
                 id="model-key-twice"),
    pytest.param('{"version": "1.0"}', "no `model` object", id="no-model"),
    pytest.param('{"model": ', "not valid JSON", id="not-json"),
    pytest.param('{"model": {"vocab": {"a": 0}, "dropout": NaN}}', "NaN", id="not-strict-json"),
    pytest.param(b'{"model": {"vocab": {"\xff": 0}}}', "not UTF-8", id="not-utf8"),
]


@pytest.mark.parametrize(("text", "reason"), REFUSED)
def test_refused_with_the_reason_and_nothing_written(tmp_path, capsys, text, reason):
    status, out, err = convert(tmp_path, text, capsys)
    assert status == 1
    assert "refused" in err and reason in err, err
    assert not out.exists()


ACCEPTED = [
    pytest.param(text_of({"type": "WordPiece", **WORDPIECE}, **STAGES), [], id="wordpiece"),
    pytest.param(text_of({"type": "Unigram", "unk_id": 1, "vocab": {"<unk>": 0, "a": 1}}),
                 ["warning:", "takes `<unk>` (id 0)"], id="unigram-unk-id-differs-warned"),
]


@pytest.mark.parametrize(("text", "warned"), ACCEPTED)
def test_accepted_file_copied_unchanged(tmp_path, capsys, text, warned):
    status, out, err = convert(tmp_path, text, capsys)
    assert status == 0
    assert "already in the accepted layout" in err and all(w in err for w in warned), err
    assert out.read_text(encoding="utf-8") == text


def loads_in_module(raw: bytes, tmp_path) -> bool:
    from _runeforge import PyTokenizer

    path = tmp_path / "layout.json"
    path.write_bytes(raw)
    try:
        PyTokenizer(str(path))
    except ValueError:
        return False
    return True


# The converter's verdict "loads as it is" must be the module's own.
LAYOUTS = {
    "plain": '{"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b", ["a", "b"]]}}',
    "positional-model": '{"model": ["WordPiece", {"a": 0}, null, null, null]}',
    "positional-document": '[{"type": "WordPiece", "vocab": {"a": 0}}]',
    "positional-model-short": '{"model": ["WordPiece", {"a": 0}]}',
    "byte-order-mark": '\ufeff{"model": {"type": "BPE", "vocab": {}}}',
    "model-twice": '{"model": {"type": "BPE", "vocab": {}}, "model": {"type": "BPE", "vocab": {}}}',
    "type-twice": '{"model": {"type": "BPE", "type": "BPE", "vocab": {}}}',
    "other-key-twice": '{"x": 1, "x": 2, "model": {"type": "BPE", "vocab": {}, "y": 1, "y": 1}}',
    "token-twice": '{"model": {"type": "BPE", "vocab": {"a": 0, "a": 1}}}',
    "type-null": '{"model": {"type": null, "vocab": {}}}',
    "id-fraction": '{"model": {"type": "BPE", "vocab": {"a": 1.0}}}',
    "id-negative-zero": '{"model": {"type": "BPE", "vocab": {"a": -0}}}',
    "id-too-large": '{"model": {"type": "BPE", "vocab": {"a": 4294967296}}}',
    "id-largest": '{"model": {"type": "BPE", "vocab": {"a": 4294967295}}}',
    "merge-null-item": '{"model": {"type": "BPE", "vocab": {}, "merges": [null]}}',
    "merges-for-wordpiece-checked": '{"model": {"type": "WordPiece", "vocab": {}, "merges": [1]}}',
    "score-token-missing": '{"model": {"type": "Unigram", "vocab": {}, "vocab_scores": [["a", 0]]}}',
    "score-token-missing-wordpiece": '{"model": {"type": "WordPiece", "vocab": {}, "vocab_scores": [["a", 0]]}}',
    "score-a-string": '{"model": {"type": "Unigram", "vocab": {"a": 0}, "vocab_scores": [["a", "0"]]}}',
    "prefix-null": '{"model": {"type": "WordPiece", "vocab": {}, "continuing_subword_prefix": null}}',
    "prefix-number": '{"model": {"type": "WordPiece", "vocab": {}, "continuing_subword_prefix": 1}}',
    "unigram-list": '{"model": {"type": "Unigram", "vocab": [["a", 0]]}}',
    "not-strict": '{"model": {"type": "BPE", "vocab": {}, "x": NaN}}',
}


@pytest.mark.parametrize("text", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_verdict_agrees_with_the_module(tmp_path, text):
    raw = text.encode("utf-8")
    try:
        accepted = judge(parse_definition(raw)).accepted
    except DefinitionError:
        accepted = False
    assert accepted == loads_in_module(raw, tmp_path)


def test_runs_as_a_command(tmp_path):
    source, out = tmp_path / "in.json", tmp_path / "out.json"
    source.write_text(text_of(BPE), encoding="utf-8")
    script = REPO / "tools" / "convert_definition.py"
    done = subprocess.run([sys.executable, str(script), str(source), str(out)], capture_output=True, text=True,
                          cwd=tmp_path, check=False)
    assert done.returncode == 0 and "BPE" in done.stderr
    assert json.loads(out.read_text(encoding="utf-8"))["model"]["type"] == "BPE"


SAMPLE_BYTES = 16 * 1024


@pytest.fixture(scope="module")
def real_files(data_dir):
    files = sorted((data_dir / "tokenizers").glob("*.json"))
    if not files:
        pytest.skip(f"no definition files in {data_dir / 'tokenizers'}")
    return files


def test_every_real_file_converts_and_loads(real_files, tmp_path, capsys):
    from _runeforge import PyTokenizer

    for path in real_files:
        out = tmp_path / path.name
        assert main([str(path), str(out)]) == 0, capsys.readouterr().err
        if "already in the accepted layout" in capsys.readouterr().err:
            assert out.read_bytes() == path.read_bytes()
        assert PyTokenizer(str(out)).encode("hello world")


def test_gpt2_converts_to_the_shipped_example(data_dir, tmp_path, capsys):
    # examples/gpt2.json is the published file with the type added and nothing else changed
    source, out = data_dir / "tokenizers" / "gpt2.json", tmp_path / "gpt2.json"
    if not source.exists():
        pytest.skip(f"{source} is missing")
    assert main([str(source), str(out)]) == 0, capsys.readouterr().err
    assert out.read_bytes() == (REPO / "examples" / "gpt2.json").read_bytes()


@pytest.mark.parametrize("name", ["all-minilm-l6-v2", "bert-base-cased", "gpt2", "xlnet-base-cased"])
def test_real_file_ids_agree_with_the_peer(data_dir, tmp_path, capsys, name):
    """Against the peer given the same model and a whitespace split (the benchmark's setting)."""
    from _runeforge import PyTokenizer

    tokenizers = pytest.importorskip("tokenizers", minversion="1.0", reason="the peer, tokenizers>=1.0, is not installed")
    from agreement import UNEXPLAINED, ModelData, compare
    from corpora import distinct_words, load_corpora
    from definitions import is_byte_level, peer_document
    from prepare import mapped_words
    from word_ids import peer_word_ids, piece_rule, runeforge_word_ids

    source = data_dir / "tokenizers" / f"{name}.json"
    if not source.exists():
        pytest.skip(f"{source} is missing")
    out = tmp_path / "converted.json"
    assert main([str(source), str(out)]) == 0, capsys.readouterr().err
    kind = json.loads(out.read_text(encoding="utf-8"))["model"]["type"]
    document = json.loads(source.read_text(encoding="utf-8"))
    peer = tokenizers.Tokenizer.from_str(json.dumps(peer_document(document, kind))).compile()
    corpora = load_corpora(data_dir / "text", SAMPLE_BYTES)
    words = mapped_words(corpora) if is_byte_level(document) else distinct_words(corpora)
    piece = piece_rule({"runeforge_path": str(out), "kind": kind})
    ours = runeforge_word_ids(PyTokenizer(str(out)).encode, words, piece)
    theirs = peer_word_ids(lambda word: peer.encode(word).ids, words)
    found = compare(words, ours, theirs, ModelData(str(out), kind))
    assert UNEXPLAINED not in " ".join(found.classes), found.examples
    assert found.equal, "no word agrees"
    if kind == "WordPiece":
        assert found.equal == found.words, found.examples


def test_tools_are_strictly_typed(tmp_path):
    api = pytest.importorskip("mypy.api", reason="mypy is not installed")
    scripts = ["convert_definition.py", "examine_definition.py", "definition_layout.py", "definition_reading.py"]
    out, err, status = api.run(["--strict", "--cache-dir", str(tmp_path), *(str(REPO / "tools" / s) for s in scripts)])
    assert status == 0, out + err
