"""The models against the reference, each alone in a definition: the model of every published file,
word by word, and small models where the rules are easiest to get wrong (equal ranks, unknown characters,
byte fallback, affixes, fused unknowns), on real words, vocabulary entries, long and generated words.

Byte-level models keep a `ByteLevel` that only spells, so a whole text is one piece; the others have no
pre-tokenizer, so a whole text is one piece as it is.
"""

import json
import random

import pytest

from pipeline_oracle import load_both

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, strategies as st  # noqa: E402

SPELL = {"type": "ByteLevel", "add_prefix_space": False, "use_regex": False}


def model_only(definition):
    """The file's model alone (with the spelling ByteLevel when its pre-tokenizer is byte-level)."""
    pre = definition.get("pre_tokenizer") or {}
    members = pre.get("pretokenizers", [pre]) if pre.get("type") == "Sequence" else [pre]
    if any(m and m.get("type") == "ByteLevel" for m in members):
        return {"model": definition["model"], "pre_tokenizer": SPELL}
    return {"model": definition["model"]}


def byte_alphabet():
    kept = [*range(0x21, 0x7F), *range(0xA1, 0xAD), *range(0xAE, 0x100)]
    extra = iter(range(0x100, 0x200))
    return {chr(b if b in kept else next(extra)): b for b in range(256)}


def entry_texts(model, byte_level):
    """The texts of the vocabulary's entries; for a byte-level model, those whose bytes are UTF-8, less the
    ones two entries name (the reference picks between those by its hash order, anew in every run)."""
    tokens = [t for t, _ in model["vocab"]] if isinstance(model["vocab"], list) else list(model["vocab"])
    if not byte_level:
        return tokens
    alphabet = byte_alphabet()
    texts, seen, twice = [], set(), set()
    for token in tokens:
        raw = b"".join(bytes([alphabet[c]]) if c in alphabet else c.encode() for c in token)
        try:
            text = raw.decode()
        except UnicodeDecodeError:
            continue
        (twice if text in seen else seen).add(text)
        texts.append(text)
    return [t for t in texts if t not in twice]


def compare(definition, pieces):
    ours, theirs = load_both(definition)
    assert (ours.raised is None) == (theirs.raised is None), (ours, theirs)
    if ours.raised:
        return
    pieces = list(pieces)
    expected = [e.ids for e in theirs.value.encode_batch(pieces, add_special_tokens=False)]
    got = ours.value.encode_batch(pieces, add_special_tokens=False)
    wrong = [(p, g, e) for p, g, e in zip(pieces, got, expected) if g != e]
    assert not wrong, f"{len(wrong)} of {len(pieces)} pieces differ, first: {wrong[:3]}"


@pytest.fixture(scope="module")
def corpus_words(data_dir):
    words = set()
    for path in sorted((data_dir / "text").glob("*.txt")):
        words.update(path.read_text(encoding="utf-8").split())
    return sorted(words)


def published(data_dir):
    return sorted((data_dir / "tokenizers").glob("*.json"))


@pytest.mark.parametrize("name", ["all-minilm-l6-v2", "bert-base-cased", "bert-base-uncased", "chinese-bert-wwm",
                                  "deepseek-v3", "gpt-neox-olmo", "gpt2", "t5-base", "xlnet-base-cased"])
def test_published_models_word_by_word(data_dir, corpus_words, name):
    path = data_dir / "tokenizers" / f"{name}.json"
    if not path.exists():
        pytest.skip(f"{path} is not in the data folder")
    definition = model_only(json.loads(path.read_text(encoding="utf-8")))
    byte_level = "pre_tokenizer" in definition
    unigram = isinstance(definition["model"]["vocab"], list)
    rng = random.Random(name)
    words = rng.sample(corpus_words, min(20000, len(corpus_words)))
    pieces = set(words)
    pieces.update((" " if byte_level else "\u2581" if unigram else "") + w for w in words)
    pieces.update(entry_texts(definition["model"], byte_level))
    letters = sorted({c for w in words for c in w})
    pieces.update("".join(rng.choice(letters) for _ in range(rng.randint(30, 320))) for _ in range(300))
    pieces.update(w * rng.randint(3, 30) for w in words[:300])
    pieces.discard("")
    compare(definition, sorted(pieces))


def bpe(vocab, merges, **options):
    return {"model": {"type": "BPE", "vocab": {t: i for i, t in enumerate(vocab)}, "merges": merges, **options}}


BYTES = [f"<0x{b:02X}>" for b in range(256)]
SMALL = {
    "equal_ranks": bpe(["a", "b", "aa", "ab", "aaa", "ba"], ["a a", "a b", "b a", "aa a"]),
    "unknown_dropped": bpe(["a", "b", "ab"], ["a b"]),
    "unknown_fused": bpe(["a", "b", "ab", "<unk>", "<unk>a"], ["a b", "<unk> a"], unk_token="<unk>", fuse_unk=True),
    "unknown_each": bpe(["a", "b", "ab", "<unk>"], ["a b"], unk_token="<unk>"),
    "byte_fallback": bpe(["a", "b", "ab", "<unk>", "\t", *BYTES[:9], *BYTES[10:]], ["a b"], unk_token="<unk>",
                         byte_fallback=True),
    "affixes": bpe(["a", "b", "##a", "##b", "ab", "a</w>", "b</w>", "##a</w>", "##b</w>", "ab</w>"],
                   ["a ##b", "a ##b</w>"], continuing_subword_prefix="##", end_of_word_suffix="</w>"),
    "ignore_merges": bpe(["a", "b", "c", "ab", "bc", "abc"], ["b c", "a b"], ignore_merges=True),
    "byte_level": {**bpe(["a", "b", "Ġ", "Ġa", "ab", "Ã", "©", "Ã©", "<unk>"], [["Ġ", "a"], ["a", "b"], ["Ã", "©"]],
                         unk_token="<unk>"), "pre_tokenizer": SPELL},
    "wordpiece": {"model": {"vocab": {"[UNK]": 0, "a": 1, "##a": 2, "ab": 3, "##b": 4, "b": 5},
                            "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 12}},
    "unigram": {"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["b", -2.0], ["ab", -2.5], ["ba", -3.25],
                                    ["aab", -4.0], ["b", -1.5]], "unk_id": 0}},
    "wordlevel": {"model": {"vocab": {"a": 0, "<unk>": 1, "ab": 2, "?": 3}, "unk_token": "<unk>"}},
    "unigram_byte_fallback": {"model": {"vocab": [["<unk>", 0.0], ["a", -1.0], ["<0x3F>", -5.0],
                                                  *[[t, -6.0] for t in BYTES[0x80:]]],
                                        "unk_id": 0, "byte_fallback": True}},
}

WORD = st.text(st.sampled_from(list("aabbc?é\u4e2d\t")), min_size=1, max_size=80)


@pytest.mark.parametrize("name", sorted(SMALL))
def test_small_models_on_runs(name):
    pieces = [unit * n for unit in ["a", "ab", "ba", "aab", "?", "a?", "é", "\u4e2d"] for n in range(1, 70)]
    compare(SMALL[name], pieces)


@settings(max_examples=200, deadline=None)
@given(st.sampled_from(sorted(SMALL)), st.lists(WORD, min_size=1, max_size=20))
def test_small_models_on_generated_words(name, words):
    compare(SMALL[name], words)


@pytest.mark.parametrize("model", [
    {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]},
    {"type": "BPE", "vocab": {"a": 0, "b": 1}, "merges": ["a b"]},
    {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b c"]},
    {"type": "BPE", "vocab": {"a": 0}, "merges": [], "unk_token": "<unk>"},
    {"type": "BPE", "vocab": {"a": 0}, "merges": [], "dropout": 0.5},
    {"type": "BPE", "vocab": {"a": 0, "<0x41>": 1}, "merges": [], "byte_fallback": True},
    {"vocab": {"a": 0}, "unk_token": "[UNK]", "continuing_subword_prefix": "##"},
    {"type": "Unigram", "vocab": [["a", 0.0]], "unk_id": 3},
    {"type": "Unigram", "vocab": {"a": 0}},
    {"vocab": {"a": 0}},
], ids=lambda model: json.dumps(model)[:60])
def test_models_the_reference_refuses_are_refused(model):
    ours, theirs = load_both({"model": model})
    assert theirs.raised is not None, theirs
    assert isinstance(ours.raised, ValueError), ours


def test_vocabulary_lookups(data_dir):
    for path in published(data_dir):
        definition = model_only(json.loads(path.read_text(encoding="utf-8")))
        ours, theirs = load_both(definition)
        assert ours.raised is None and theirs.raised is None, (path.name, ours, theirs)
        assert ours.value.vocab_size == theirs.value.get_vocab_size(), path.name
        for token_id in range(0, theirs.value.get_vocab_size() + 3, 97):
            token = theirs.value.id_to_token(token_id)
            assert ours.value.id_to_token(token_id) == token, (path.name, token_id)
            if token is not None:
                assert ours.value.token_to_id(token) == theirs.value.token_to_id(token), (path.name, token)
