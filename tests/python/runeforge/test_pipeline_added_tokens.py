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

import runeforge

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
                # special tokens in the text as text: the search passes over them and whatever they hold
                as_text = self.theirs.encode(text, add_special_tokens=special, encode_special_tokens=True, **OFF).ids
                assert self.ours.encode(text, add_special_tokens=special, encode_special_tokens=True) == as_text, (
                    text, special, "encode_special_tokens")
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
    ids = list(range(0, 300)) + list(range(max(0, size - 1400), size + 3))
    for token_id in ids:
        assert pair.ours.id_to_token(token_id) == pair.theirs.id_to_token(token_id), token_id
    for skip in (False, True):
        assert pair.ours.decode_tokens(ids, skip_special_tokens=skip) == pair.theirs.decode_tokens(ids, skip), skip


def test_published_files_added_tokens(published):
    _, pair = published
    fields = ("content", "single_word", "lstrip", "rstrip", "normalized", "special", "control")
    ours, theirs = pair.ours.added_tokens, pair.theirs.added_tokens
    assert list(ours) == sorted(theirs)
    for token_id, token in theirs.items():
        assert [getattr(ours[token_id], f) for f in fields] == [getattr(token, f) for f in fields], token
        assert repr(ours[token_id]) == repr(token)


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
    as_text = pair.ours.encode_batch(texts, encode_special_tokens=True, threads=4)
    assert as_text == [encoding.ids for encoding in pair.theirs.encode_batch(texts, encode_special_tokens=True, **OFF)]
    ids, offsets = (array.tolist() for array in pair.ours.encode_batch_to_array(texts, encode_special_tokens=True))
    assert [ids[a:b] for a, b in zip(offsets, offsets[1:])] == as_text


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


def added_entry(content, normalized=True, special=False):
    return {"id": 0, "content": content, "single_word": False, "lstrip": False, "rstrip": False,
            "normalized": normalized, "special": special}


@pytest.mark.parametrize(
    "added",
    [
        [added_entry("Tok"), added_entry("tok")],
        [added_entry("TOK"), added_entry("Tok"), added_entry("x", False), added_entry("Tok", False)],
        [added_entry("a"), added_entry("A")],
        [added_entry("Tok", True, True), added_entry("Tok", True, False)],
        [added_entry(""), added_entry("b", False, True), added_entry("b", False, True)],
        [added_entry("Tok"), added_entry("tok"), added_entry("TOK", False)],
        [added_entry("tok"), added_entry("Tok")],
    ],
    ids=["shared-form", "repeat-with-new-flags", "form-in-model", "special-then-not", "empty-and-repeat",
         "shared-form-and-raw", "form-first"],
)
@pytest.mark.parametrize("model_tokens", [["a", "b"], ["a", "b", "tok", "Tok", "x"]], ids=["apart", "in-model"])
def test_repeated_contents_and_shared_normal_forms(oracle, added, model_tokens):
    """Ids, lookups and the vocabulary (size and listing) when contents repeat or normal forms coincide."""
    vocab = {token: i for i, token in enumerate(["[UNK]", *model_tokens])}
    document = {
        "added_tokens": added,
        "normalizer": {"type": "Lowercase"},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
    }
    pair = Pair(oracle, json.dumps(document))
    pair.check(["Tok tok TOK x a A b", "TokTOKtok", "xTokx"])
    for with_added in (True, False):
        assert pair.ours.get_vocab_size(with_added_tokens=with_added) == pair.theirs.get_vocab_size(
            with_added_tokens=with_added
        )
        assert pair.ours.get_vocab(with_added_tokens=with_added) == pair.theirs.get_vocab(with_added_tokens=with_added)
    for token in ("Tok", "tok", "TOK", "x", "a", "A", "b"):
        assert pair.ours.token_to_id(token) == pair.theirs.token_to_id(token), token
    for token_id in range(8):
        assert pair.ours.id_to_token(token_id) == pair.theirs.id_to_token(token_id), token_id


def test_pairs_and_batches_over_threads(published, oracle, data_dir):
    """A second sequence goes through the same stages; batches come back in order on any thread count."""
    source, pair = published
    tokens = file_tokens(source, 4)
    firsts = tricky_texts(data_dir)[:12] + hostile_strings(tokens)[:12]
    seconds = list(reversed(corpus_lines(data_dir, 8)))
    for first, second in zip(firsts, seconds + firsts):
        for special in (True, False):
            expected = pair.theirs.encode((first, second), add_special_tokens=special, **OFF).ids
            assert pair.ours.encode(first, second, add_special_tokens=special) == expected, (first, second)
    texts = corpus_lines(data_dir, 40) + firsts
    expected = [e.ids for e in pair.theirs.encode_batch(texts, add_special_tokens=True, **OFF)]
    for threads in (1, 3, None):
        assert pair.ours.encode_batch(texts, threads=threads) == expected, threads


@pytest.mark.parametrize(
    "normalizer",
    [{"type": "Strip", "strip_left": True, "strip_right": True}, {"type": "Replace", "pattern": {"String": "q"}, "content": ""}],
    ids=["strip", "replace"],
)
def test_normal_forms_that_shrink_or_vanish(oracle, normalizer):
    """Normalized tokens whose normal form is shorter than their content, or empty."""
    added = [added_entry(" "), added_entry("q"), added_entry("  ", False), added_entry("qq")]
    document = {
        "added_tokens": added,
        "normalizer": normalizer,
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": {"[UNK]": 0, "a": 1}},
    }
    pair = Pair(oracle, json.dumps(document))
    pair.check(["a q a", "  a  ", "qqaqq", " q ", ""])
    assert pair.ours.get_vocab_size(with_added_tokens=True) == pair.theirs.get_vocab_size(with_added_tokens=True)
    for token in ("", " ", "  ", "q", "qq"):
        assert pair.ours.token_to_id(token) == pair.theirs.token_to_id(token), token
    for token_id in range(7):
        assert pair.ours.id_to_token(token_id) == pair.theirs.id_to_token(token_id), token_id


def test_generated_text_with_the_files_own_tokens(published):
    """Random runs of a file's added tokens, their fragments, whitespace, letters, marks and emoji."""
    source, pair = published
    tokens = file_tokens(source, 8)
    pieces = tokens + [t[: len(t) // 2] for t in tokens] + WHITESPACE + ["a", "Z", "é", "e\u0301", "中", "👍🏽", "1", "'s", "."]

    @settings(max_examples=80, deadline=None)
    @given(st.lists(st.sampled_from(pieces), max_size=10).map("".join))
    def run(text):
        pair.check([text])

    run()


def special_entry(content, token_id, **flags):
    return {**added_entry(content, False, True), "id": token_id, **flags}


def template(token, token_id):
    piece = {"SpecialToken": {"id": token, "type_id": 0}}
    return {"type": "TemplateProcessing", "single": [piece, {"Sequence": {"id": "A", "type_id": 0}}],
            "pair": [piece, {"Sequence": {"id": "A", "type_id": 0}}, piece, {"Sequence": {"id": "B", "type_id": 1}}],
            "special_tokens": {token: {"id": token, "ids": [token_id], "tokens": [token]}}}


def roberta_layout(gpt2):
    """GPT-2's vocabulary as RoBERTa lays it out: a prefix space, <mask> taking the space before it."""
    n = len(gpt2["model"]["vocab"])
    gpt2["added_tokens"] = [special_entry("<s>", n), special_entry("</s>", n + 1), special_entry("<unk>", n + 2),
                            special_entry("<mask>", n + 3, lstrip=True), special_entry("<|endoftext|>", 50256, normalized=True)]
    gpt2["pre_tokenizer"] = {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True}
    gpt2["post_processor"] = {"type": "RobertaProcessing", "sep": ["</s>", n + 1], "cls": ["<s>", n],
                              "trim_offsets": True, "add_prefix_space": True}
    return gpt2


def llama3_layout(gpt2):
    """GPT-2's vocabulary as the Llama-3 family lays it out: its own pattern, then bytes, a begin-of-text id."""
    n = len(gpt2["model"]["vocab"])
    pattern = ("(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*"
               "|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+")
    gpt2["pre_tokenizer"] = {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated", "invert": False},
        {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": False}]}
    gpt2["added_tokens"] = [special_entry("<|begin_of_text|>", n), special_entry("<|eot_id|>", n + 1),
                            special_entry("<|endoftext|>", 50256)]
    gpt2["post_processor"] = template("<|begin_of_text|>", n)
    return gpt2


def llama2_layout(data_dir):
    """A small byte-fallback BPE trained here on Austen, laid out as the Llama-2 family lays it out."""
    text = (data_dir / "text" / "austen.txt").read_text(encoding="utf-8")[:40000]
    counts = {}
    for word in text.split():
        counts["\u2581" + word] = counts.get("\u2581" + word, 0) + 1
    spelled = {word: list(word) for word in counts}
    vocab = ["<unk>", "<s>", "</s>"] + ["<0x%02X>" % b for b in range(256)] + sorted(set("".join(counts)))
    merges = []
    for _ in range(150):
        pairs = {}
        for word, symbols in spelled.items():
            for a, b in zip(symbols, symbols[1:]):
                pairs[(a, b)] = pairs.get((a, b), 0) + counts[word]
        (a, b) = max(pairs, key=lambda p: (pairs[p], p))
        merges.append(f"{a} {b}")
        vocab.append(a + b)
        for word, symbols in spelled.items():
            out, i = [], 0
            while i < len(symbols):
                if symbols[i:i + 2] == [a, b]:
                    out.append(a + b)
                    i += 2
                else:
                    out.append(symbols[i])
                    i += 1
            spelled[word] = out
    ids = {token: i for i, token in enumerate(dict.fromkeys(vocab))}
    return {
        "version": "1.0",
        "added_tokens": [special_entry("<unk>", 0), special_entry("<s>", 1), special_entry("</s>", 2)],
        "normalizer": {"type": "Sequence", "normalizers": [{"type": "Prepend", "prepend": "\u2581"},
                                                          {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"}]},
        "pre_tokenizer": None,
        "post_processor": template("<s>", 1),
        "decoder": {"type": "Sequence", "decoders": [{"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "},
                                                     {"type": "ByteFallback"}, {"type": "Fuse"},
                                                     {"type": "Strip", "content": " ", "start": 1, "stop": 0}]},
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": False,
                  "vocab": ids, "merges": merges},
    }


@pytest.mark.parametrize("layout", ["roberta", "llama3", "llama2"])
def test_common_layouts_of_other_families(oracle, data_dir, layout):
    """Layouts of families the data folder lacks, built here around real vocabularies."""
    if layout == "llama2":
        document = llama2_layout(data_dir)
    else:
        gpt2 = json.loads((data_dir / "tokenizers" / "gpt2.json").read_text(encoding="utf-8"))
        document = roberta_layout(gpt2) if layout == "roberta" else llama3_layout(gpt2)
    source = json.dumps(document)
    pair = Pair(oracle, source)
    pair.check(tricky_texts(data_dir) + corpus_lines(data_dir, 30) + hostile_strings(file_tokens(source)))
    assert pair.ours.get_vocab_size(with_added_tokens=True) == pair.theirs.get_vocab_size(with_added_tokens=True)


def test_single_word_boundaries_on_every_code_point(oracle):
    """The word characters around a single_word token, before and after it, for every code point."""
    document = {
        "added_tokens": [{**added_entry("Q", False, True), "single_word": True}],
        "model": {"type": "WordPiece", "unk_token": "?", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": {"?": 0}},
    }
    pair = Pair(oracle, json.dumps(document))
    points = [chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000]
    for texts in ([c + "Q" for c in points], ["Q" + c for c in points]):
        ours = pair.ours.encode_batch(texts, add_special_tokens=False)
        theirs = [e.ids for e in pair.theirs.encode_batch(texts, add_special_tokens=False, **OFF)]
        differing = [texts[i] for i in range(len(texts)) if ours[i] != theirs[i]]
        assert not differing, [f"U+{ord(t.replace('Q', '') or 'Q'):04X}" for t in differing[:20]]


def test_newer_layout_the_oracle_writes(published, oracle, data_dir):
    """The same file in the layout "2.0", as the oracle saves it, gives the same ids."""
    source, _ = published
    pair = Pair(oracle, oracle.Tokenizer.from_str(source).to_str())
    pair.check(tricky_texts(data_dir) + corpus_lines(data_dir, 20) + hostile_strings(file_tokens(source, 10)))
    assert pair.ours.get_vocab_size(with_added_tokens=True) == pair.theirs.get_vocab_size(with_added_tokens=True)
