"""The benchmark's data preparation and word-by-word agreement on a small sample.

No timing here: this only checks that the derived definition files load in both
engines, that the per-word ids the agreement report rests on are exact, and that
every difference from the peer falls into a named class.
"""

import json
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))

from agreement import UNEXPLAINED, ModelData, compare  # noqa: E402
from byte_level import byte_alphabet, map_text  # noqa: E402
from corpora import chunk_lines, distinct_words, load_corpora  # noqa: E402
from definitions import prepare_cached  # noqa: E402
from engines import Runeforge, Tokenizers  # noqa: E402
from prepare import mapped_words  # noqa: E402
from word_ids import peer_word_ids, piece_rule, runeforge_word_ids  # noqa: E402

SAMPLE_BYTES = 24 * 1024
FILES = ["bert-base-cased", "gpt2", "xlnet-base-cased"]


@pytest.fixture(scope="module")
def definitions(data_dir, tmp_path_factory):
    cache = tmp_path_factory.mktemp("bench-cache")
    found = {n: data_dir / "tokenizers" / f"{n}.json" for n in FILES}
    missing = [n for n, path in found.items() if not path.exists()]
    if missing:
        pytest.skip(f"definition files missing from the data folder: {missing}")
    return {n: prepare_cached(path, cache, n, "published") for n, path in found.items()}


@pytest.fixture(scope="module")
def sample(data_dir):
    corpora = load_corpora(data_dir / "text", SAMPLE_BYTES)
    return {"plain": distinct_words(corpora), "mapped": mapped_words(corpora)}


def test_derived_layouts(definitions):
    ours = json.loads(Path(definitions["xlnet-base-cased"].runeforge_path).read_text())["model"]
    assert ours["type"] == "Unigram"
    assert len(ours["vocab"]) == len(ours["vocab_scores"]) == 32000
    assert ours["vocab"]["<unk>"] == 0 and ours["vocab_scores"][0][0] == "<unk>"
    for definition in definitions.values():
        peer = json.loads(Path(definition.peer_path).read_text())
        assert peer["pre_tokenizer"] == {"type": "WhitespaceSplit"}
        assert peer["normalizer"] is None and peer["added_tokens"] == []
    assert definitions["gpt2"].byte_level and definitions["gpt2"].kind == "BPE"


def test_byte_level_mapping():
    assert map_text("Hello  w\u00f6rld\tfoo", byte_alphabet()) == "Hello \u0120w\u00c3\u00b6rld \u0120foo"
    assert len(set(byte_alphabet())) == 256


@pytest.mark.parametrize("name", FILES)
def test_agreement_on_a_sample(definitions, sample, name):
    pytest.importorskip("_runeforge", reason="the module is not built")
    pytest.importorskip("tokenizers", reason="the peer is not installed")
    definition = definitions[name].to_json()
    words = sample["mapped" if definition["byte_level"] else "plain"]
    ours, peer = Runeforge(definition), Tokenizers(definition)
    encode = ours.encoder(ours.construct())
    grouped = runeforge_word_ids(encode, words, piece_rule(definition))
    assert grouped == [encode(w) for w in words], "cutting grouped ids into words must be exact"
    theirs = peer_word_ids(peer.encoder(peer.construct()), words)
    found = compare(words, grouped, theirs, ModelData(definition["runeforge_path"], definition["kind"]))
    assert UNEXPLAINED not in " ".join(found.classes), found.examples
    if definition["kind"] == "WordPiece":
        assert found.equal == found.words


def test_chunks_cut_at_line_feeds_only():
    # U+001C ends a line for str.splitlines() but is no whitespace: a word must not be cut there.
    assert chunk_lines("aaaa\x1cbbbb\ncc\n", 4) == ["aaaa\x1cbbbb\n", "cc\n"]
    assert chunk_lines("no line feed", 4) == ["no line feed"]


def test_stream_pieces_cut_before_whitespace():
    from workloads import cut_at_whitespace

    text = "ab c\u00e9\u00e9 d\u3000e\nfff  g"
    pieces = cut_at_whitespace(text, 4)
    assert "".join(pieces) == text
    assert all(len(p.encode()) >= 4 for p in pieces[:-1])
    assert all(p[0] in " \n" for p in pieces[1:]), pieces  # U+3000 is no cutting point: it is multi-byte
