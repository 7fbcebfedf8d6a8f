"""Hostile and extreme input: every case has one documented outcome (ids,
ValueError, RuntimeError or MemoryError with its message) and none may crash
or hang the interpreter."""

import json
import math
import os
import random
import struct
from pathlib import Path

import pytest

from _runeforge import PyTokenizer

PARSE = "parse tokenizers.json"
NOT_UTF8 = "vocab file is not valid UTF-8"

KINDS = ["wordpiece", "unigram", "bpe"]
TYPE_TAG = {"wordpiece": "WordPiece", "unigram": "Unigram", "bpe": "BPE"}


def definition_text(model, extra_top_level=None, ensure_ascii=False):
    return json.dumps({**(extra_top_level or {}), "model": model}, ensure_ascii=ensure_ascii)


def char_model(kind, chars, unk=None):
    """A model whose tokens are single characters: the id of c is its index.

    WordPiece also gets "##c" for every c (id: index + len(chars)), so a word
    of several characters encodes as its characters. Unigram scores every
    token -1.0."""
    vocab = {c: i for i, c in enumerate(chars)}
    if kind == "wordpiece":
        vocab.update({"##" + c: i + len(chars) for i, c in enumerate(chars)})
    if unk is not None:
        vocab[unk] = len(vocab)
    model = {"type": TYPE_TAG[kind], "vocab": vocab}
    if kind == "unigram":
        model["vocab_scores"] = [[token, -1.0] for token in vocab]
    return model


def char_ids(kind, chars, word):
    """Ids of `word` under char_model(kind, chars): one per character."""
    first, rest = chars.index(word[0]), [chars.index(c) for c in word[1:]]
    if kind == "wordpiece":
        return [first] + [i + len(chars) for i in rest]
    return [first] + rest


def assert_value_error(path, message):
    with pytest.raises(ValueError) as raised:
        PyTokenizer(path)
    assert raised.value.args == (message,)


# --- Nesting ---------------------------------------------------------------

DEPTH = 1_000_000
DEEP_ARRAY = "[" * DEPTH + "]" * DEPTH
DEEP_OBJECT = '{"k":' * DEPTH + "null" + "}" * DEPTH
SMALL_MODEL = '{"type": "WordPiece", "vocab": {"a": 0, "##a": 1}}'


@pytest.mark.parametrize("document", [
    '{"skipped": ' + DEEP_ARRAY + ', "model": ' + SMALL_MODEL + "}",
    '{"model": ' + SMALL_MODEL + ', "skipped": ' + DEEP_OBJECT + "}",
    '{"model": {"skipped": ' + DEEP_ARRAY + ', "type": "WordPiece", "vocab": {"a": 0, "##a": 1}}}',
], ids=["array-before-model", "object-after-model", "inside-model"])
def test_a_million_levels_under_a_skipped_key_are_passed_over(write_raw_definition, document):
    assert PyTokenizer(write_raw_definition(document)).encode("aaa") == [0, 1, 1]


@pytest.mark.parametrize("document", [
    '{"model": ' + DEEP_ARRAY + "}",
    '{"model": {"type": "BPE", "vocab": {}, "merges": ' + DEEP_ARRAY + "}}",
    '{"model": {"type": "BPE", "vocab": {}, "merges": [' + DEEP_ARRAY + "]}}",
    '{"model": {"type": "Unigram", "vocab": {}, "vocab_scores": [' + DEEP_ARRAY + "]}}",
    '{"model": {"type": "BPE", "vocab": {"a": ' + DEEP_OBJECT + "}}}",
    '{"model": {"type": ' + DEEP_ARRAY + ', "vocab": {}}}',
    DEEP_ARRAY,
    '{"skipped": ' + "[" * DEPTH + ', "model": ' + SMALL_MODEL + "}",  # never closed
], ids=["model", "merges", "merge-item", "score-pair", "vocab-id", "type", "document", "unclosed-skipped"])
def test_a_million_levels_where_values_are_decoded_fail_to_parse(write_raw_definition, document):
    assert_value_error(write_raw_definition(document), PARSE)


# --- Long input --------------------------------------------------------------

def test_a_hundred_megabyte_text(write_definition):
    tokenizer = PyTokenizer(write_definition({"type": "WordPiece", "vocab": {"hello": 0, "world": 1}}))
    pairs = 100_000_000 // len("hello world ")
    ids = tokenizer.encode("hello world " * pairs)
    assert len(ids) == 2 * pairs
    assert ids == [0, 1] * pairs


TEN_MILLION = 10_000_000


@pytest.mark.parametrize("kind", KINDS)
def test_a_word_of_ten_million_characters(write_definition, kind):
    models = {
        "wordpiece": {"type": "WordPiece", "vocab": {"a": 0, "##a": 1}},
        # "aa" at -1.5 beats two "a" at -1.0 each: the best path is all "aa".
        "unigram": {"type": "Unigram", "vocab": {"a": 0, "aa": 1}, "vocab_scores": [["a", -1.0], ["aa", -1.5]]},
        # Every (a, b) pair merges and no merged symbol merges again, so the
        # order of the merges cannot change the result.
        "bpe": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]},
    }
    expected = {
        "wordpiece": ("a" * TEN_MILLION, [0] + [1] * (TEN_MILLION - 1)),
        "unigram": ("a" * TEN_MILLION, [1] * (TEN_MILLION // 2)),
        "bpe": ("ab" * (TEN_MILLION // 2), [2] * (TEN_MILLION // 2)),
    }
    word, ids = expected[kind]
    assert PyTokenizer(write_definition(models[kind])).encode(word) == ids


def test_a_bpe_word_of_ten_million_equal_pairs(write_definition):
    # Millions of queue entries of equal rank. Which pairs merge first is the
    # heap's business, but the pieces must spell the word, and no two
    # neighbours may be left that a rule would still merge.
    pieces = ["a", "aa", "aaaa"]
    tokenizer = PyTokenizer(write_definition(
        {"type": "BPE", "vocab": {p: i for i, p in enumerate(pieces)}, "merges": ["a a", "aa aa"]}))
    ids = tokenizer.encode("a" * TEN_MILLION)
    assert sum(len(pieces[i]) for i in ids) == TEN_MILLION
    assert not any(left == right and left < 2 for left, right in zip(ids, ids[1:]))


# --- Characters --------------------------------------------------------------

WHITESPACE = ([chr(c) for c in range(0x09, 0x0E)] + ["\u0020", "\u0085", "\u00a0", "\u1680"]
              + [chr(c) for c in range(0x2000, 0x200B)] + ["\u2028", "\u2029", "\u202f", "\u205f", "\u3000"])
assert len(WHITESPACE) == 25

NOT_WHITESPACE = [
    "\0", "\u001c", "\u001d", "\u001e", "\u001f", "\u200b", "\ufeff", "\u180e", "\u2060",
    "\u00c5",  # UTF-8 C3 85: a continuation byte equal to the lead-less form of U+0085
    "\u0160",  # C5 A0: continuation byte A0
    "\u3001",  # E3 80 81: one byte away from U+3000
    "\u2085",  # E2 82 85
]
OUTSIDE_BMP = ["\U00010000", "\U0001f600", "\U0001d518", "\U0010fffd"]

# Every character the tests below put into text is a token, whitespace
# included: a separator splits whatever the vocabulary holds.
CHARS = ["a", "b"] + WHITESPACE + NOT_WHITESPACE + OUTSIDE_BMP


@pytest.fixture(scope="module", params=KINDS)
def char_tokenizer(request, tmp_path_factory):
    path = tmp_path_factory.mktemp("chars") / f"{request.param}.json"
    path.write_text(definition_text(char_model(request.param, CHARS)), encoding="utf-8")
    return request.param, PyTokenizer(str(path))


@pytest.mark.parametrize("space", WHITESPACE, ids=[f"U+{ord(c):04X}" for c in WHITESPACE])
def test_each_whitespace_code_point_separates_words(char_tokenizer, space):
    kind, tokenizer = char_tokenizer
    a_then_b = char_ids(kind, CHARS, "a") + char_ids(kind, CHARS, "b")
    assert tokenizer.encode(f"a{space}b") == a_then_b
    assert tokenizer.encode(f"{space}{space}a{space * 3}b{space}") == a_then_b
    assert tokenizer.encode(space * 5) == []


@pytest.mark.parametrize("char", NOT_WHITESPACE + OUTSIDE_BMP, ids=[f"U+{ord(c):04X}" for c in NOT_WHITESPACE + OUTSIDE_BMP])
def test_other_code_points_stay_inside_their_word(char_tokenizer, char):
    kind, tokenizer = char_tokenizer
    for word in [f"a{char}b", f"{char}{char}", char]:
        assert tokenizer.encode(word) == char_ids(kind, CHARS, word)
    assert tokenizer.encode(f" {char}\t{char} ") == char_ids(kind, CHARS, char) * 2


@pytest.mark.parametrize("kind", KINDS)
def test_escaped_and_raw_spellings_of_a_token_are_the_same_token(tmp_path, kind):
    # ensure_ascii writes U+1F600 as the surrogate pair \ud83d\ude00 and NUL
    # as \u0000; both files must build the same tokenizer.
    model = char_model(kind, ["a", "\0", "\U0001f600"])
    text = "a\0\U0001f600 \U0001f600a \0"
    expected = [0, 4, 5, 2, 3, 1] if kind == "wordpiece" else [0, 1, 2, 2, 0, 1]
    for ensure_ascii in (False, True):
        path = tmp_path / f"{ensure_ascii}.json"
        path.write_text(definition_text(model, ensure_ascii=ensure_ascii), encoding="utf-8")
        assert PyTokenizer(str(path)).encode(text) == expected


@pytest.mark.parametrize("kind, text, outcome", [
    # An unknown character of four UTF-8 bytes: one UNK (id 4) for the whole
    # word...
    ("wordpiece", "a\U0001f600", [4]),
    ("wordpiece", "\0a \U0001f600", [1, 2, 4]),
    # ...one UNK (id 2) per byte for Unigram...
    ("unigram", "a\U0001f600", [0, 2, 2, 2, 2]),
    ("unigram", "\0\U0001f600", [1, 2, 2, 2, 2]),
    # ...and an error naming it for BPE, which has no UNK (and here no NUL
    # either).
    ("bpe", "\U0001f600", 'unknown token: "\U0001f600"'),
    ("bpe", "a\U0001f600", 'merged token not in vocab: "\U0001f600"'),
    ("bpe", "\0", 'unknown token: "\\0"'),
    ("bpe", "a\0b", 'merged token not in vocab: "\\0"'),
])
def test_unknown_characters_outside_the_bmp_and_nul(write_definition, kind, text, outcome):
    if kind == "bpe":
        model = char_model(kind, ["a", "b"])
    else:
        model = char_model(kind, ["a", "\0"], unk={"wordpiece": "[UNK]", "unigram": "<unk>"}[kind])
    tokenizer = PyTokenizer(write_definition(model))
    if isinstance(outcome, list):
        assert tokenizer.encode(text) == outcome
    else:
        with pytest.raises(RuntimeError) as raised:
            tokenizer.encode(text)
        assert raised.value.args == (outcome,)


# --- Vocabulary extremes -------------------------------------------------------

MILLION = 1_000_000


@pytest.mark.parametrize("kind", KINDS)
def test_a_vocabulary_of_a_million_tokens(write_raw_definition, kind):
    tokens = [f"t{i}" for i in range(MILLION)]
    entries = ",".join(f'"{token}":{i}' for i, token in enumerate(tokens))
    if kind == "bpe":
        # Without rules every code point is its own symbol; these give them ids.
        entries += "," + ",".join(f'"{c}":{MILLION + n}' for n, c in enumerate("t0123456789"))
    scores = ""
    if kind == "unigram":
        scores = ',"vocab_scores":[' + ",".join(f'["{token}",-1.0]' for token in tokens) + "]"
    path = write_raw_definition('{"model":{"type":"%s","vocab":{%s}%s}}' % (TYPE_TAG[kind], entries, scores))
    tokenizer = PyTokenizer(path)
    picked = list(range(0, MILLION, 997)) + [MILLION - 1]
    text = " ".join(tokens[i] for i in picked)
    if kind == "bpe":
        expected = [MILLION + "t0123456789".index(c) for i in picked for c in tokens[i]]
    else:
        expected = picked
    assert tokenizer.encode(text) == expected


@pytest.mark.parametrize("kind", KINDS)
def test_the_largest_ids_come_back_as_positive_ints(write_definition, kind):
    model = {"type": TYPE_TAG[kind], "vocab": {"a": 4294967295, "b": 2147483648, "c": 2147483647, "d": 0}}
    if kind == "unigram":
        model["vocab_scores"] = [[token, -1.0] for token in model["vocab"]]
    ids = PyTokenizer(write_definition(model)).encode("a b c d a")
    assert ids == [4294967295, 2147483648, 2147483647, 0, 4294967295]
    assert all(type(i) is int and i >= 0 for i in ids)


UNIGRAM_AB = '{"model": {"type": "Unigram", "vocab": {"a": 0, "b": 1, "<unk>": 2}, "vocab_scores": [%s]}}'


@pytest.mark.parametrize("scores, text, ids", [
    # 1e39 is past the float range: +inf. a then anything stays +inf.
    ('["a", 1e39], ["b", -1.0]', "ab a", [0, 1, 0]),
    # -inf makes "a" useless without the UNK step (a token did start there),
    # so the end is unreachable and the word is one UNK.
    ('["a", -1e39], ["b", -1.0]', "ab b a", [2, 1, 2]),
    # +inf followed by -inf sums to NaN, which never wins a comparison.
    ('["a", 1e39], ["b", -1e39]', "ab", [2]),
    # The smallest subnormal of a double rounds to zero in a float.
    ('["a", 5e-324], ["b", -1e-50]', "ab", [0, 1]),
], ids=["plus-infinity", "minus-infinity", "infinity-minus-infinity", "tiny"])
def test_unigram_scores_out_of_float_range(write_raw_definition, scores, text, ids):
    assert PyTokenizer(write_raw_definition(UNIGRAM_AB % scores)).encode(text) == ids


@pytest.mark.parametrize("score", ["NaN", "Infinity", "-Infinity", "nan", "inf", "1e309", "-1e309", "+1", ".5", "01"])
def test_scores_that_json_cannot_hold_fail_to_parse(write_raw_definition, score):
    # JSON has no NaN or infinity literal, so a NaN score cannot be written at
    # all; a decimal beyond the double range is refused too.
    assert_value_error(write_raw_definition(UNIGRAM_AB % f'["a", {score}]'), PARSE)


def test_a_nan_score_without_a_unk_token_fails_the_word(write_raw_definition):
    # +inf then -inf is the only way to a NaN total.
    path = write_raw_definition(
        '{"model": {"type": "Unigram", "vocab": {"a": 0, "b": 1}, "vocab_scores": [["a", 1e39], ["b", -1e39]]}}')
    tokenizer = PyTokenizer(path)
    with pytest.raises(RuntimeError) as raised:
        tokenizer.encode("a ab")
    assert raised.value.args == ("unigram tokenization failed for `ab`",)
    assert tokenizer.encode("a") == [0]


@pytest.mark.parametrize("document, text, ids", [
    # A repeated vocab key keeps its last id.
    ('{"model": {"type": "WordPiece", "vocab": {"a": 0, "a": 5, "a": 7}}}', "a", [7]),
    # Tokens sharing an id (their trie states may be merged) keep it.
    ('{"model": {"type": "WordPiece", "vocab": {"a": 3, "b": 3, "ab": 4, "bb": 4, "##a": 3, "##b": 3}}}',
     "a b ab bb aba bba", [3, 3, 4, 4, 4, 3, 4, 3]),
    # A repeated merge rule merges with the rank of its last occurrence:
    # (a, b) at rank 2 loses to (b, c) at rank 1.
    ('{"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "ab": 3, "bc": 4},'
     ' "merges": ["a b", "b c", ["a", "b"]]}}', "abc", [0, 4]),
    ('{"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "ab": 3, "bc": 4},'
     ' "merges": ["a b", "b c"]}}', "abc", [3, 2]),
    # A repeated score entry keeps its last score.
    ('{"model": {"type": "Unigram", "vocab": {"a": 0, "b": 1, "ab": 2},'
     ' "vocab_scores": [["a", -1], ["b", -1], ["ab", -5], ["ab", -0.5]]}}', "ab", [2]),
    ('{"model": {"type": "Unigram", "vocab": {"a": 0, "b": 1, "ab": 2},'
     ' "vocab_scores": [["a", -1], ["b", -1], ["ab", -0.5], ["ab", -5]]}}', "ab", [0, 1]),
], ids=["vocab-key", "shared-ids", "merge-repeated", "merge-once", "score-last-wins", "score-last-loses"])
def test_repeated_tokens_merges_and_scores(write_raw_definition, document, text, ids):
    assert PyTokenizer(write_raw_definition(document)).encode(text) == ids


def wordpiece_reference(vocab, word, unk_id, prefix="##"):
    """Greedy longest match, literally: every end from the longest down."""
    pieces, start = [], 0
    while start < len(word):
        for end in range(len(word), start, -1):
            candidate = (prefix if start else "") + word[start:end]
            if candidate in vocab:
                pieces.append(vocab[candidate])
                start = end
                break
        else:
            return [unk_id]
    return pieces


def float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def unigram_reference(vocab, scores, word, unk_id):
    """The best-total lattice over an ASCII word, literally, in 32-bit sums."""
    n = len(word)
    best = [0.0] + [-math.inf] * n
    back = [None] * (n + 1)
    for start in range(n):
        if best[start] == -math.inf:
            continue
        found = False
        for end in range(start + 1, n + 1):
            token = word[start:end]
            if token in vocab:
                found = True
                total = float32(scores.get(token, -10.0) + best[start])
                if total > best[end]:
                    best[end], back[end] = total, (start, vocab[token])
        if not found:
            total = float32(best[start] - 10.0)
            if total > best[start + 1]:
                best[start + 1], back[start + 1] = total, (start, unk_id)
    if best[n] == -math.inf:
        return [unk_id]
    ids, end = [], n
    while end:
        end, token_id = back[end]
        ids.append(token_id)
    return ids[::-1]


def random_vocabulary(rng, with_prefix):
    """Short tokens over "ab" that share a handful of ids, so that many trie
    states are alike and get merged before the trie is laid out."""
    tokens = {"".join(rng.choice("ab") for _ in range(rng.randint(1, 4))) for _ in range(24)}
    if with_prefix:
        tokens |= {"##" + token for token in tokens if rng.random() < 0.7}
    return {token: rng.randrange(3) for token in sorted(tokens)}


@pytest.mark.parametrize("seed", range(20))
def test_tokens_sharing_ids_match_a_literal_reference(write_definition, seed):
    rng = random.Random(seed)
    words = ["".join(rng.choice("abc") for _ in range(rng.randint(1, 9))) for _ in range(200)]
    wp_vocab = dict(random_vocabulary(rng, with_prefix=True), **{"[UNK]": 7})
    wordpiece = PyTokenizer(write_definition({"type": "WordPiece", "vocab": wp_vocab}, name="wp.json"))
    assert wordpiece.encode(" ".join(words)) == [
        i for word in words for i in wordpiece_reference(wp_vocab, word, 7)]

    ug_vocab = dict(random_vocabulary(rng, with_prefix=False), **{"<unk>": 7})
    # Scores exact in binary, some repeated, so that equal states merge; a
    # few tokens go without one.
    scores = {token: rng.choice([-1.0, -1.5, -2.25, -3.0]) for token in ug_vocab if rng.random() < 0.8}
    unigram = PyTokenizer(write_definition(
        {"type": "Unigram", "vocab": ug_vocab, "vocab_scores": [[t, s] for t, s in scores.items()]}, name="ug.json"))
    assert unigram.encode(" ".join(words)) == [
        i for word in words for i in unigram_reference(ug_vocab, scores, word, 7)]


# --- Definition files that are no definition -------------------------------------

def test_files_that_are_not_definitions(tmp_path, write_raw_definition):
    directory = tmp_path / "dir.json"
    directory.mkdir()
    fifo = tmp_path / "fifo.json"
    os.mkfifo(fifo)
    cases = [
        (write_raw_definition(b"", "empty.json"), PARSE),
        (write_raw_definition(b" \n\t\r\n", "blank.json"), PARSE),
        (write_raw_definition(b"\xef\xbb\xbf" + SMALL_DOCUMENT, "bom.json"), PARSE),
        (write_raw_definition(b"\0" * 4096, "zeros.json"), PARSE),
        (str(directory), f"failed to read file `{directory}`"),
        ("/dev/null", PARSE),  # a device of size 0: empty text
        ("/proc/self/status", PARSE),  # reports size 0 though it has content: empty text
        # A directory whose metadata says size 0 is read as empty text, like
        # any other file of size 0, and only the JSON refuses it.
        ("/proc/self", PARSE),
        # A FIFO without a writer must not block the interpreter in open().
        (str(fifo), PARSE),
    ]
    too_long = str(tmp_path / ("x" * 5000))  # longer than any path the system takes
    cases.append((too_long, f"failed to read file `{too_long}`"))
    for path, message in cases:
        assert_value_error(path, message)


def test_a_path_outside_the_bmp(tmp_path):
    directory = tmp_path / "\U0001f600 \u00e9"
    directory.mkdir()
    path = directory / "\U0010fffd.json"
    path.write_bytes(SMALL_DOCUMENT)
    assert PyTokenizer(str(path)).encode("a") == [0]
    missing = str(directory / "\U0001f600")
    assert_value_error(missing, f"failed to read file `{missing}`")


SMALL_DOCUMENT = b'{"model": {"type": "WordPiece", "vocab": {"a": 0}}}'


def cut_points_model(kind):
    # Every kind's keys, a non-ASCII token (so that some cuts split a UTF-8
    # sequence) and escapes; the file is small so every cut point is tried.
    vocab = {"a": 0, "\u00e9t\u00e9": 1, "\U0001f600": 2, 'q"\\': 3, "": 4}
    model = {"type": TYPE_TAG[kind], "vocab": vocab, "continuing_subword_prefix": "##"}
    if kind == "bpe":
        model["merges"] = ["a \u00e9", ["\U0001f600", "a"]]
    if kind == "unigram":
        model["vocab_scores"] = [["a", -1.5], ["\u00e9t\u00e9", 2e-3]]
    return model


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("ensure_ascii", [False, True], ids=["raw-utf8", "escaped"])
def test_a_valid_file_cut_short_at_every_byte_is_refused(tmp_path, kind, ensure_ascii):
    data = definition_text(cut_points_model(kind), {"version": "1.0", "added_tokens": [{"id": 0}]},
                           ensure_ascii=ensure_ascii).encode("utf-8")
    path = tmp_path / "cut.json"
    path.write_bytes(data)
    PyTokenizer(str(path))  # the whole file is valid
    for length in range(data.rindex(b"}")):
        prefix = data[:length]
        path.write_bytes(prefix)
        try:
            prefix.decode("utf-8")
            message = PARSE
        except UnicodeDecodeError:
            message = NOT_UTF8
        with pytest.raises(ValueError) as raised:
            PyTokenizer(str(path))
        assert raised.value.args == (message,), f"cut at byte {length}: {prefix[-20:]!r}"


def test_a_file_claiming_a_terabyte_is_a_memory_error(tmp_path, write_definition):
    # A sparse file: its metadata says 1 TiB, which the reader sizes its
    # buffer from. That allocation must fail cleanly, not be zero-filled.
    overcommit = Path("/proc/sys/vm/overcommit_memory")
    if not overcommit.exists() or overcommit.read_text().strip() == "1":
        pytest.skip("with unconditional overcommit a 1 TiB buffer could be granted and touched")
    path = tmp_path / "sparse.json"
    with open(path, "wb") as sparse:
        try:
            sparse.truncate(1 << 40)
        except OSError as error:
            pytest.skip(f"the file system refuses a sparse file of 1 TiB: {error}")
    with pytest.raises(MemoryError):
        PyTokenizer(str(path))
    os.remove(path)
    assert PyTokenizer(write_definition({"type": "WordPiece", "vocab": {"a": 0}})).encode("a") == [0]
