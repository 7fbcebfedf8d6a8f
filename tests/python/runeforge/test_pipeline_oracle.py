"""Differential tests of the whole pipeline against the oracle, tokenizers>=1.0 compiled
(`Tokenizer.from_file(p).compile()`), on every published file of the data folder.

Each test runs once per file, named by its stem: `pytest tests/python/runeforge -k gpt2` checks
one file. Ids are compared with and without special tokens, and decoding both with and without
skipping them. A mismatch names the text, the first differing position and both id lists (with
tokens) around it.
"""

import random
import unicodedata

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import runeforge

SEPARATOR = "\n__ggml_vocab_test__\n"
SPECIAL = [True, False]
CONTEXT = 6  # ids shown on each side of the first difference
REPORTED = 3  # mismatching texts described in full


def tricky_texts(data_dir):
    """The texts of oracles/tricky.inp, each ended by a separator line."""
    path = data_dir / "oracles" / "tricky.inp"
    if not path.exists():
        pytest.skip(f"{path} is missing")
    texts = path.read_text(encoding="utf-8").split(SEPARATOR)
    assert texts[-1] == "", "the file ends with a separator"
    return texts[:-1]


def describe(loaded, text, ours, theirs, what):
    """A readable account of one mismatch."""
    at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
    window = slice(max(at - CONTEXT, 0), at + CONTEXT)

    def shown(ids):
        return " ".join(f"{i}:{loaded.ours.id_to_token(i)!r}" for i in ids[window])

    shown_text = text if len(text) <= 300 else text[:300] + f"... ({len(text)} characters)"
    return (
        f"{loaded.name}, {what}: first difference at position {at} (ours {len(ours)} ids, oracle {len(theirs)})\n"
        f"  text:   {shown_text!r}\n"
        f"  ours:   [{window.start}:] {shown(ours)}\n"
        f"  oracle: [{window.start}:] {shown(theirs)}"
    )


def check_all(loaded, cases):
    """Fails with the count and the first few accounts when any (text, ours, theirs, what) differs."""
    wrong = [case for case in cases if case[1] != case[2]]
    if wrong:
        accounts = "\n".join(describe(loaded, *case) for case in wrong[:REPORTED])
        pytest.fail(f"{len(wrong)} of {len(cases)} results differ from the oracle:\n{accounts}", pytrace=False)


def encode_cases(loaded, texts, special):
    ours = loaded.ours.encode_batch(texts, add_special_tokens=special)
    theirs = [encoding.ids for encoding in loaded.theirs.encode_batch(texts, add_special_tokens=special)]
    return [(text, a, b, f"ids, add_special_tokens={special}") for text, a, b in zip(texts, ours, theirs)]


def decode_cases(loaded, texts, special):
    """Our decoding of the oracle's ids against the oracle's own, for each skip setting."""
    cases = []
    for text in texts:
        ids = loaded.theirs.encode(text, add_special_tokens=special).ids
        for skip in SPECIAL:
            ours, theirs = loaded.ours.decode(ids, skip_special_tokens=skip), loaded.theirs.decode(ids, skip)
            cases.append((text, [ours], [theirs], f"decode, skip_special_tokens={skip}"))
    return cases


def check_texts(loaded, texts, special):
    check_all(loaded, encode_cases(loaded, texts, special) + decode_cases(loaded, texts, special))


@pytest.mark.parametrize("special", SPECIAL, ids=["special", "plain"])
def test_tricky_texts(loaded, data_dir, special):
    check_texts(loaded, tricky_texts(data_dir), special)


def test_tricky_pairs(loaded, data_dir):
    texts = tricky_texts(data_dir)
    cases = []
    for first, second in zip(texts, texts[1:] + texts[:1]):
        for special in SPECIAL:
            ours = loaded.ours.encode(first, second, add_special_tokens=special)
            theirs = loaded.theirs.encode((first, second), add_special_tokens=special).ids
            cases.append((f"{first!r} + {second!r}", ours, theirs, f"pair, add_special_tokens={special}"))
            as_one = loaded.ours.encode([first, second], add_special_tokens=special)  # the reference's spelling
            cases.append((f"[{first!r}, {second!r}]", as_one, theirs, f"pair as one argument, {special}"))
    pairs = list(zip(texts, texts[1:] + texts[:1]))
    ours = loaded.ours.encode_batch(pairs)
    theirs = [encoding.ids for encoding in loaded.theirs.encode_batch(pairs)]
    cases += [(f"{a!r} + {b!r}", o, t, "pair in a batch") for (a, b), o, t in zip(pairs, ours, theirs)]
    check_all(loaded, cases)


@pytest.mark.parametrize("name", ["gpt-neox-olmo", "all-minilm-l6-v2"])
def test_tricky_texts_against_the_recorded_ids(data_dir, name):
    """The ids recorded beside tricky.inp, without the oracle."""
    expected_file, definition = data_dir / "oracles" / f"{name}.out", data_dir / "tokenizers" / f"{name}.json"
    if not expected_file.exists() or not definition.exists():
        pytest.skip(f"{expected_file} or {definition} is missing")
    texts = tricky_texts(data_dir)
    expected = [[int(i) for i in line.split()] for line in expected_file.read_text().splitlines()]
    assert len(expected) == len(texts)
    ours = runeforge.Tokenizer.from_file(definition)
    found = ours.encode_batch(texts, add_special_tokens=False)
    wrong = [(text, o, e) for text, o, e in zip(texts, found, expected) if o != e]
    assert not wrong, f"{len(wrong)} of {len(texts)} differ, first: {wrong[0]}"


def corpus_lines(data_dir, per_corpus=1500, seed=14):
    """The first lines of each corpus and as many from random places, without their line ends."""
    folder = data_dir / "text"
    corpora = sorted(folder.glob("*.txt"))
    if not corpora:
        pytest.skip(f"no corpora in {folder}")
    rng = random.Random(seed)
    lines = []
    for path in corpora:
        text = path.read_text(encoding="utf-8").split("\n")
        lines += text[:per_corpus] + rng.sample(text, min(per_corpus, len(text)))
    return lines


@pytest.mark.parametrize("special", SPECIAL, ids=["special", "plain"])
def test_corpus_lines(loaded, data_dir, special):
    check_all(loaded, encode_cases(loaded, corpus_lines(data_dir), special))


def test_corpus_lines_decode(loaded, data_dir):
    check_all(loaded, decode_cases(loaded, corpus_lines(data_dir, per_corpus=200), True))


def test_corpus_in_large_pieces(loaded, data_dir):
    """A whole stretch of each corpus as one text, as a 1 MB piece of a stream is encoded."""
    pieces = [path.read_text(encoding="utf-8")[:300_000] for path in sorted((data_dir / "text").glob("*.txt"))]
    check_all(loaded, encode_cases(loaded, pieces, True))


WHITESPACE = "".join(chr(c) for c in range(0x110000) if chr(c).isspace()) + "\u200b\u2060\ufeff\u180e"
CONTROLS = "".join(chr(c) for c in range(0x20)) + "\x7f" + "".join(chr(c) for c in range(0x80, 0xA0))
HOSTILE = [
    "",
    " ",
    WHITESPACE,
    "a" + "a".join(WHITESPACE) + "a",
    CONTROLS,
    "x" + "x".join(CONTROLS) + "x",
    "e\u0301 a\u0308\u0323 \u0915\u094d\u0937 \u05e9\u05c1\u05b8 Z\u0351\u0352\u0353\u0354\u0355",  # combining marks
    unicodedata.normalize("NFD", "Ångström déjà vu naïve"),
    # emoji sequences: a family (joiners), a flag, a skin tone, a variation selector, a tag sequence
    "\U0001f468\u200d\U0001f469\u200d\U0001f467 \U0001f1e9\U0001f1ea \U0001f44d\U0001f3fd \u2764\ufe0f "
    "\U0001f3f4\U000e0067\U000e0062\U000e0065\U000e006e\U000e0067\U000e007f",
    "Hello мир 世界 مرحبا שלום नमस्ते 안녕 こんにちは ﬁﬂ ① ½ Ⅻ ﹏",
    "ＦＵＬＬＷＩＤＴＨ ｶﾀｶﾅ Ⓐⓑ ㎏ ㍿ ǅ ß ẞ İ ı ŉ",
    "a" * 300,
    "supercalifragilistic" * 15,
    "\U00010348" * 100 + " " + "\u4e00" * 300,
    "1234567890" * 30,
    "!@#$%^&*()_+-=[]{}|;':\",./<>?`~" * 5,
    "don't I'm we'll they've she'd it's 'quoted' DON'T",
    "tabs\tand\nnewlines\r\nand\u2028separators\u2029end",
    "   leading and trailing   ",
    "\ufffd\ufffe\uffff \U0010ffff \U000e0001",
]


def hostile_texts(loaded):
    """The fixed hostile strings, and the file's added tokens inside, beside and around text."""
    texts = list(HOSTILE)
    for token in loaded.special_tokens[:40]:
        texts += [token, f"a{token}b", f" {token} ", f"{token}{token}", f"x {token.lower()} {token.upper()} y"]
    return texts


@pytest.mark.parametrize("special", SPECIAL, ids=["special", "plain"])
def test_hostile_strings(loaded, special):
    check_texts(loaded, hostile_texts(loaded), special)


# Characters that stress each stage: cased and uncased letters, marks, digits of several scripts,
# punctuation, symbols, spaces and controls, surrogate-free astral characters.
PIECES = st.one_of(
    st.characters(codec="utf-8", exclude_categories=("Cs",)),
    st.sampled_from(list(" \t\n\r\u00a0\u3000\u200d\u0301'-.,!?_#@$0123456789aZéß\u4e00\U0001f600")),
)


@st.composite
def generated_text(draw, added):
    parts = draw(st.lists(st.one_of(st.text(PIECES, max_size=12), st.sampled_from(added or [" "])), max_size=8))
    return "".join(parts)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_generated_text(loaded, data):
    text = data.draw(generated_text(loaded.special_tokens[:60]), label="text")
    special = data.draw(st.booleans(), label="add_special_tokens")
    check_texts(loaded, [text], special)


@settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_generated_ids_decode(loaded, data):
    size = loaded.theirs.get_vocab_size(with_added_tokens=True)
    ids = data.draw(st.lists(st.integers(0, size - 1), max_size=20), label="ids")
    skip = data.draw(st.booleans(), label="skip_special_tokens")
    ours, theirs = loaded.ours.decode(ids, skip_special_tokens=skip), loaded.theirs.decode(ids, skip)
    check_all(loaded, [(f"ids {ids}", [ours], [theirs], f"decode, skip_special_tokens={skip}")])


def test_vocabulary(loaded):
    check_vocabulary(loaded)


def check_vocabulary(loaded):
    """Sizes, both lookups and the whole vocabulary, added tokens included."""
    for added in SPECIAL:
        assert loaded.ours.get_vocab_size(added) == loaded.theirs.get_vocab_size(with_added_tokens=added)
        assert loaded.ours.get_vocab(added) == loaded.theirs.get_vocab(with_added_tokens=added)
    vocab = loaded.theirs.get_vocab(with_added_tokens=True)
    assert loaded.ours.vocab_size == loaded.theirs.get_vocab_size()
    # The oracle's vocabulary also lists an added token under the spelling its normal form takes in the
    # model (GPT-NeoX's runs of spaces in the byte alphabet, which the model holds at lower ids too), and
    # its token_to_id of that spelling gives either id, from one process to the next: those are left out.
    added_ids = {loaded.theirs.token_to_id(token) for token in loaded.special_tokens}
    model = loaded.theirs.get_vocab(with_added_tokens=False)
    shadowed = {t for t, id_ in model.items() if id_ in added_ids and t not in loaded.special_tokens}
    tokens = [t for t in sorted(vocab)[:: max(len(vocab) // 2000, 1)] if t not in shadowed] + loaded.special_tokens
    assert [loaded.ours.token_to_id(t) for t in tokens] == [loaded.theirs.token_to_id(t) for t in tokens]
    ids = list(range(0, len(vocab) + 10, max(len(vocab) // 2000, 1)))
    assert [loaded.ours.id_to_token(i) for i in ids] == [loaded.theirs.id_to_token(i) for i in ids]
