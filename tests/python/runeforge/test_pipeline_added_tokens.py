"""Added tokens, the encode driver, decode and the vocabulary against the oracle.

Every published file of the data folder, and small files written here around
each added-token flag (lstrip, rstrip, single_word, normalized, special),
are encoded and decoded by runeforge and by `tokenizers` 1.0 (padding and
truncation off) on the tricky texts, corpus lines and hostile strings built
from the files' own added tokens.
"""

import json
import random

import pytest
from hypothesis import given, settings, strategies as st

runeforge = pytest.importorskip("runeforge", reason="the runeforge package is not built yet")
if not hasattr(runeforge, "Tokenizer"):  # only this test folder, seen as a namespace package
    pytest.skip("the runeforge package is not built yet", allow_module_level=True)

FILES = [
    "all-minilm-l6-v2.json",
    "bert-base-cased.json",
    "bert-base-uncased.json",
    "chinese-bert-wwm.json",
    "deepseek-v3.json",
    "gpt-neox-olmo.json",
    "gpt2.json",
    "t5-base.json",
    "xlnet-base-cased.json",
]

WHITESPACE = [" ", "  ", "\t", "\n", "\u00a0", "\u3000", "\u2028", " \n "]


@pytest.fixture(scope="module")
def oracle():
    tokenizers = pytest.importorskip("tokenizers", reason="the oracle `tokenizers>=1` is not installed")
    if int(tokenizers.__version__.split(".")[0]) < 1:
        pytest.skip(f"the oracle needs tokenizers>=1, found {tokenizers.__version__}")
    return tokenizers


OFF = {"padding": None, "truncation": None}


class Pair:
    """One definition read by both sides."""

    def __init__(self, oracle, source):
        self.ours = runeforge.Tokenizer.from_str(source)
        self.theirs = oracle.Tokenizer.from_str(source).compile()

    def check(self, texts):
        for text in texts:
            for special in (True, False):
                expected = self.theirs.encode(text, add_special_tokens=special, **OFF).ids
                assert self.ours.encode(text, add_special_tokens=special) == expected, (text, special)
                for skip in (True, False):
                    assert self.ours.decode(expected, skip_special_tokens=skip) == self.theirs.decode(
                        expected, skip_special_tokens=skip
                    ), (text, special, skip)


def tricky_texts(data_dir):
    raw = (data_dir / "oracles" / "tricky.inp").read_text(encoding="utf-8")
    texts = raw.split("\n__ggml_vocab_test__\n")
    if texts and texts[-1] == "":
        texts.pop()
    # one text per line of the oracle's id files beside it
    assert len(texts) == len((data_dir / "oracles" / "gpt-neox-olmo.out").read_text().splitlines())
    return texts


def corpus_lines(data_dir, count):
    lines = []
    for name in ("austen.txt", "kjv.txt", "vim-tutor-multilingual.txt"):
        text = (data_dir / "text" / name).read_text(encoding="utf-8").splitlines()
        lines += random.Random(name).sample(text, min(count, len(text)))
    return lines


def hostile_strings(contents):
    """Added-token contents inside text, beside each other, cut short, run together and padded."""
    out = []
    for token in contents:
        out += [token, token + token, f"a{token}b", f"{token}{token[:-1]}", token[1:], token[:-1], f"x{token}{token}y"]
        out += [f"{space}{token}{space}" for space in WHITESPACE]
        out += [f"word{space}{token}word" for space in WHITESPACE[:3]]
    if len(contents) > 1:
        out.append("".join(contents))
        out.append(" ".join(reversed(contents)))
    return out


def file_tokens(source, limit=40):
    tokens = [entry["content"] for entry in json.loads(source).get("added_tokens") or []]
    return random.Random(len(tokens)).sample(tokens, min(limit, len(tokens)))


@pytest.fixture(scope="module", params=FILES)
def published(request, oracle, data_dir):
    source = (data_dir / "tokenizers" / request.param).read_text(encoding="utf-8")
    return source, Pair(oracle, source)


def test_published_files_tricky_corpus_and_hostile(published, data_dir):
    source, pair = published
    pair.check(tricky_texts(data_dir))
    pair.check(corpus_lines(data_dir, 60))
    pair.check(hostile_strings(file_tokens(source)))


def test_published_files_vocabulary(published):
    source, pair = published
    for with_added in (True, False):
        assert pair.ours.get_vocab_size(with_added_tokens=with_added) == pair.theirs.get_vocab_size(
            with_added_tokens=with_added
        )
    assert pair.ours.vocab_size == pair.theirs.get_vocab_size(with_added_tokens=True)
    for token in file_tokens(source, limit=200) + ["[UNK]", "<unk>", "hello", "Ġthe", "▁the", "##s", "not-a-token"]:
        assert pair.ours.token_to_id(token) == pair.theirs.token_to_id(token), token
    size = pair.theirs.get_vocab_size(with_added_tokens=True)
    for token_id in list(range(0, 300)) + list(range(max(0, size - 1400), size + 3)):
        assert pair.ours.id_to_token(token_id) == pair.theirs.id_to_token(token_id), token_id


def flagged_file(flags, normalizer=None):
    """A WordPiece file over letters and whitespace with three added tokens of the given flags."""
    vocab = {"[UNK]": 0}
    for piece in "abcdefghijklmnopqrstuvwxyz":
        vocab[piece] = len(vocab)
        vocab["##" + piece] = len(vocab)
    vocab["<mask>"] = len(vocab)  # an added token the model already holds keeps the model's id
    names = ["<mask>", "<m>", "Tok"]
    added = [
        {"id": 1000 + i, "content": name, "single_word": flags[0], "lstrip": flags[1], "rstrip": flags[2],
         "normalized": flags[3], "special": flags[4]}
        for i, name in enumerate(names)
    ]
    document = {
        "version": "1.0",
        "added_tokens": added,
        "normalizer": normalizer,
        "pre_tokenizer": {"type": "WhitespaceSplit"},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": False},
    }
    return json.dumps(document), names


FLAG_SETS = [
    # single_word, lstrip, rstrip, normalized, special
    (False, False, False, False, True),
    (False, True, False, False, True),
    (False, False, True, False, False),
    (False, True, True, True, False),
    (True, False, False, False, True),
    (True, True, True, True, False),
    (False, False, False, True, True),
]


@pytest.mark.parametrize("flags", FLAG_SETS, ids=lambda f: "sw%d-l%d-r%d-n%d-s%d" % f)
@pytest.mark.parametrize("lowercase", [False, True], ids=["raw", "lowercase"])
def test_each_flag_as_the_oracle_applies_it(oracle, flags, lowercase):
    source, names = flagged_file(flags, {"type": "Lowercase"} if lowercase else None)
    pair = Pair(oracle, source)
    texts = hostile_strings(names) + [n.upper() for n in hostile_strings(names)]
    texts += ["é<m>é", "_<m>_", "1<m>2", "a\u0301<m>", "<m>\u0301", "Tok\u200dx", "<mask><mask>", "<<m>>", "<ma<mask>"]
    pair.check(texts)
    for name in names + [n.lower() for n in names] + [n.upper() for n in names]:
        assert pair.ours.token_to_id(name) == pair.theirs.token_to_id(name), name
    assert pair.ours.get_vocab_size(with_added_tokens=True) == pair.theirs.get_vocab_size(with_added_tokens=True)


PIECES = ["<mask>", "<m>", "Tok", "tok", "<", ">", "m", "a", "b", "é", "_", "1", "\u0301"] + WHITESPACE


@pytest.mark.parametrize("flags", FLAG_SETS[1:], ids=lambda f: "sw%d-l%d-r%d-n%d-s%d" % f)
def test_generated_text_around_added_tokens(oracle, flags):
    source, _ = flagged_file(flags, {"type": "Lowercase"})
    pair = Pair(oracle, source)

    @settings(max_examples=150, deadline=None)
    @given(st.lists(st.sampled_from(PIECES), max_size=12).map("".join))
    def run(text):
        pair.check([text])

    run()


def test_encode_batch_matches_one_by_one(oracle, data_dir):
    source = (data_dir / "tokenizers" / "deepseek-v3.json").read_text(encoding="utf-8")
    pair = Pair(oracle, source)
    texts = corpus_lines(data_dir, 300) + hostile_strings(file_tokens(source, 10))
    batched = pair.ours.encode_batch(texts, add_special_tokens=True)
    assert batched == [pair.ours.encode(text) for text in texts]
    assert batched == [encoding.ids for encoding in pair.theirs.encode_batch(texts, add_special_tokens=True, **OFF)]


@pytest.mark.parametrize("scheme", ["first", "always", "never"])
@pytest.mark.parametrize("normalized", [False, True], ids=["raw-tokens", "normalized-tokens"])
def test_sequence_start_around_added_tokens(oracle, data_dir, scheme, normalized):
    """Metaspace's prepend scheme sees where the sequence starts: only the first stretch of the first raw stretch."""
    document = json.loads((data_dir / "tokenizers" / "t5-base.json").read_text(encoding="utf-8"))
    document["normalizer"] = {"type": "Replace", "pattern": {"String": "X"}, "content": "x"} if normalized else None
    for entry in document["added_tokens"]:
        entry["normalized"] = normalized
    metaspace = {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": scheme, "split": True}
    document["pre_tokenizer"] = metaspace
    document["decoder"] = metaspace
    pair = Pair(oracle, json.dumps(document))
    texts = ["hello", " hello", "</s>hello", "</s> hello", "hello</s>hello", "<pad></s>", "  </s>  x  ", "Xhello</s>X"]
    pair.check(texts + [text + "<extra_id_0>" + text for text in texts])
