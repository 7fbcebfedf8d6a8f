"""Pre-tokenizers against the reference: each component in a small definition whose model shows its pieces.

The model is a byte-level BPE without merges whose vocabulary is every byte-alphabet character alone and
after "##": each piece comes out as its first character, then its other characters marked "##", so the ids
spell the pieces. Components that are not byte-level get a `ByteLevel` without its own pattern last, which
only spells their pieces. Sweeps over every code point find differences in character data.
"""

import json
import sys

import pytest

from pipeline_oracle import load_both

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, strategies as st  # noqa: E402


def byte_alphabet():
    kept = [*range(0x21, 0x7F), *range(0xA1, 0xAD), *range(0xAE, 0x100)]
    extra = iter(range(0x100, 0x200))
    return [chr(b if b in kept else next(extra)) for b in range(256)]


VOCAB = {"[UNK]": 0}
for character in byte_alphabet():
    VOCAB[character] = len(VOCAB)
    VOCAB["##" + character] = len(VOCAB)

SPELL = {"type": "ByteLevel", "use_regex": False}
GPT2 = r"'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"
CL100K = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
          r"\s*[\r\n]+|\s+(?!\S)|\s+")
QWEN2 = CL100K.replace(r"\p{N}{1,3}", r"\p{N}")
BLOOM = r" ?[^(\s|[.,!?…。，、।۔،])]+"  # a class nested in a class
KIMI = (r"[\p{Han}]+|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]*[\p{Ll}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]+"
        r"(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]+"
        r"[\p{Ll}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
        r"\s*[\r\n]+|\s+(?!\S)|\s+")  # set operations in classes
DEEPSEEK = [
    {"type": "Split", "pattern": {"Regex": r"\p{N}{1,3}"}, "behavior": "Isolated", "invert": False},
    {"type": "Split", "pattern": {"Regex": "[\u4e00-\u9fa5\u3040-\u309f\u30a0-\u30ff]+"}, "behavior": "Isolated",
     "invert": False},
    {"type": "Split", "pattern": {"Regex": "[!\"#$%&'()*+,\\-./:;<=>?@\\[\\\\\\]^_`{|}~][A-Za-z]+|[^\r\n\\p{L}"
                                           "\\p{P}\\p{S}]?[\\p{L}\\p{M}]+| ?[\\p{P}\\p{S}]+[\r\n]*|\\s*[\r\n]+|"
                                           "\\s+(?!\\S)|\\s+"},
     "behavior": "Isolated", "invert": False},
]


def spelled(*members):
    return {"type": "Sequence", "pretokenizers": [*members, SPELL]}


def split(pattern, behavior="Isolated", invert=False):
    return {"type": "Split", "pattern": pattern, "behavior": behavior, "invert": invert}


COMPONENTS = {
    "bert": spelled({"type": "BertPreTokenizer"}),
    "whitespace": spelled({"type": "Whitespace"}),
    "whitespace_split": spelled({"type": "WhitespaceSplit"}),
    "digits": spelled({"type": "Digits", "individual_digits": False}),
    "digits_individual": spelled({"type": "Digits", "individual_digits": True}),
    "char_delimiter": spelled({"type": "CharDelimiterSplit", "delimiter": "a"}),
    "fixed_length": spelled({"type": "FixedLength", "length": 3}),
    "byte_level": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
    "byte_level_prefix": {"type": "ByteLevel", "add_prefix_space": True},
    "gpt2_split": spelled(split({"Regex": GPT2})),
    "cl100k_split": spelled(split({"Regex": CL100K})),
    "qwen2_split": spelled(split({"Regex": QWEN2})),
    "bloom_split": spelled(split({"Regex": BLOOM})),
    "kimi_split": spelled(split({"Regex": {"pattern": KIMI, "syntax": "fancy_regex"}})),
    "deepseek": spelled(*DEEPSEEK),
    "metaspace_first": spelled({"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first"}),
    "metaspace_older": spelled({"type": "WhitespaceSplit"},
                               {"type": "Metaspace", "replacement": "\u2581", "add_prefix_space": True}),
    "unicode_scripts": spelled({"type": "UnicodeScripts"}),
    "unicode_scripts_sequence": spelled({"type": "WhitespaceSplit"}, {"type": "UnicodeScripts"},
                                        {"type": "Digits", "individual_digits": True}),
}
for behavior in ["Removed", "Isolated", "MergedWithPrevious", "MergedWithNext", "Contiguous"]:
    COMPONENTS[f"punctuation_{behavior}"] = spelled({"type": "Punctuation", "behavior": behavior})
    for invert in (False, True):
        COMPONENTS[f"split_regex_{behavior}_{invert}"] = spelled(split({"Regex": r"\s+|(?i:ab)|x*"}, behavior, invert))
        COMPONENTS[f"split_string_{behavior}_{invert}"] = spelled(split({"String": "ab"}, behavior, invert))

HOSTILE = [
    "", " ", "  ", "Hello, world!", " leading and  double  spaces ", "tabs\tand\nnewlines\r\n\r\n end\n",
    "it's I'M we'RE they've he'd 'll 'ſ", "café naïve Ω ẞ ǅ", "12345 1.5 ½ ¾ Ⅻ ٣٤", "日本語の文章とカタカナ",
    "emoji 👍🏽 👨‍👩‍👧 🇫🇷", "\u00a0\u2003\u3000\u200b\u180e\u2028\u0085", "a\u0301\u0302b", "x" * 300,
    "<|endoftext|> [CLS] ▁word", "aabbabab xxx ab", "((a))--!!??", "\x00\x01\x7f\u202e",
]


def encode_both(component, texts):
    definition = {"version": "1.0", "pre_tokenizer": component,
                  "model": {"type": "BPE", "vocab": VOCAB, "merges": [], "continuing_subword_prefix": "##",
                            "unk_token": "[UNK]"}}
    ours, theirs = load_both(definition)
    assert (ours.raised is None) == (theirs.raised is None), (ours, theirs)
    if ours.raised:
        return
    for text in texts:
        assert ours.value.encode(text, add_special_tokens=False) == \
            theirs.value.encode(text, add_special_tokens=False).ids, (component, text)


@pytest.mark.parametrize("name", sorted(COMPONENTS))
def test_hostile_strings(name):
    encode_both(COMPONENTS[name], HOSTILE)


@pytest.mark.parametrize("name", ["bert", "whitespace", "digits_individual", "punctuation_Isolated", "byte_level",
                                  "cl100k_split", "deepseek", "metaspace_older", "bloom_split", "kimi_split"])
def test_every_code_point(name):
    points = [chr(c) for c in range(sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF]
    texts = ["".join(f"a{c}{c} " for c in points[start:start + 4096]) for start in range(0, len(points), 4096)]
    encode_both(COMPONENTS[name], texts)


# Classes the regex crate reads with nesting, set operations, POSIX names and Unicode properties, as
# the oracle's two dialects hand them to it; the last ones both sides refuse. Each removes what it
# matches, so the ids show every code point it holds.
CLASSES = [
    r"[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]", r"[\p{L}--\p{Latin}--[\p{Greek}]]", r"[\s--[\n\r]]",
    r"[\x{1E00}-\x{1EFF}~~[a-z]]", r"[a-z--b&&[a-c]~~[xy]]", r"[^\p{N}&&[^\d]]", r"[\w--\p{L}]",
    r"(?i)[a-z\x{100}-\x{24F}&&[^k-m\x{130}]]", r"(?i)[^\x{370}-\x{3FF}--[\x{3A3}]]", r"(?i)[k[^K]]",
    r"[&&a]", r"[a&&]", r"[a&&&b]", r"[^&&a]", r"[--a]", r"[a--]", r"[a||b]", r"[a-c-e]", r"[]&&a]",
    r"[^\S\d]", r"[\W&&\p{Greek}]", r"[]\w]", r"[^]\W]", r"[a[]b]\w]", r"[a[^]b]]", r"[^x[]y]z]",
    r"[[:punct:][:^space:]&&[:^cntrl:]]", r"(?i)[^[:^upper:]x]", r"[[:alpha]]", r"[[:foo:]]", r"[[:word:]-z]",
    r"[\p{Hira}\p{scx=Arab}&&[^\p{Extended_Pictographic}\p{Lm}]]",
    r"(?i)[\w&&\p{Latin}]", r"(?i)[^\W\d]", r"(?i)[\p{N}\p{P}\P{Han}&&\P{Alphabetic}]", r"(?i)\W|\s",
    r"[\d-x]", r"[!-[]]", r"[a-&&b]", r"[\p{Zzzz}]",
]


def every_code_point_in_pieces():
    points = [chr(c) for c in range(sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF]
    return ["".join(points[start:start + 8192]) for start in range(0, len(points), 8192)]


# Each code point beside characters of known scripts (Latin, Han, Common then Inherited), around a
# space, and beside its neighbours in code point order: a code point whose script differs from the
# oracle's Unicode 9.0 one, or that one side knows and the other does not, changes the pieces.
SCRIPT_CONTEXTS = {
    "latin": lambda c: f"a{c}a",
    "han": lambda c: f"\u4e00{c}",
    "common_inherited": lambda c: f"0{c}\u0301",
    "around_space": lambda c: f"{c} {c}",
    "neighbours": lambda c: c,
}


@pytest.mark.parametrize("context", sorted(SCRIPT_CONTEXTS))
def test_unicode_scripts_on_every_code_point(context):
    points = [SCRIPT_CONTEXTS[context](chr(c)) for c in range(sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF]
    encode_both(COMPONENTS["unicode_scripts"], ["".join(points[start:start + 4097])
                                                for start in range(0, len(points), 4096)])  # one code point shared


def test_unicode_scripts_classes_are_the_oracles():
    """The script classes as a partition of the code points, exactly: the same code points start no
    piece, neighbours in code point order join alike, each run joins the same first member of a class,
    and those members stay apart pairwise, on both sides (so the classes are the same sets)."""
    ours, theirs = load_both({"pre_tokenizer": {"type": "UnicodeScripts"},
                              "model": {"type": "WordLevel", "vocab": {"[UNK]": 0}, "unk_token": "[UNK]"}})
    assert ours.raised is None and theirs.raised is None, (ours, theirs)

    def pieces(texts):  # each piece is one unknown token
        mine = [len(ids) for ids in ours.value.encode_batch(texts, add_special_tokens=False)]
        reference = [len(encoding.ids) for encoding in theirs.value.encode_batch(texts, add_special_tokens=False)]
        differ = [[f"U+{ord(c):04X}" for c in text] for text, a, b in zip(texts, mine, reference) if a != b]
        assert not differ, differ[:20]
        return reference

    points = [chr(c) for c in range(sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF]
    classed = [c for c, n in zip(points, pieces(points)) if n]
    joined = pieces([a + b for a, b in zip(classed, classed[1:])])
    firsts = []
    for start in [classed[0]] + [b for b, n in zip(classed[1:], joined) if n == 2]:
        if 1 not in pieces([first + start for first in firsts]):
            firsts.append(start)
    pieces([a + b for a in firsts for b in firsts if a != b])


# Letters of several scripts (kana and Han, which join), marks, digits, spaces, U+061C (Common in
# Unicode 9.0, Arabic later) and characters Unicode 9.0 lacks (U+20BF, U+1F97A, U+11D00).
SCRIPT_TEXT = st.sampled_from(list("aZé\u0301\u0300 \t\n1٣\u0627\u061c\u0628\u05d0ΩЖ日本カナひらーㇰ한\u0e01\u0e31"
                                   "\u200d\u20bf\U0001F97A\U00011D00\U0001E900-.,。、▁"))
SCRIPT_TEXT |= st.characters(exclude_categories=("Cs",))


@settings(max_examples=200, deadline=None)
@given(st.lists(st.text(SCRIPT_TEXT, max_size=40), min_size=1, max_size=8))
def test_unicode_scripts_generated_text(texts):
    for name in ["unicode_scripts", "unicode_scripts_sequence"]:
        encode_both(COMPONENTS[name], texts)


@pytest.mark.parametrize("syntax", ["oniguruma", "fancy_regex"])
@pytest.mark.parametrize("pattern", CLASSES)
def test_class_sets_on_every_code_point(pattern, syntax):
    encode_both(spelled(split({"Regex": {"pattern": pattern, "syntax": syntax}}, "Removed")),
                every_code_point_in_pieces())


# The Unicode classes accepted under case folding: each holds every case of its members.
FOLD_CLOSED = ["N", "Nd", "Nl", "No", "P", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S", "Sm", "Sc", "Sk", "So",
               "Z", "Zs", "Zl", "Zp", "C", "Cc", "Cf", "Co", "Cn", "Any", "Assigned", "Alphabetic", "White_Space",
               "Ideographic", "Join_Control", "Han", "Latin", "Cyrillic", "Arabic", "Hebrew", "Devanagari", "Thai",
               "Hangul", "Hiragana", "Katakana"]


@pytest.mark.parametrize("name", FOLD_CLOSED)
def test_unicode_classes_under_case_folding(name):
    encode_both(spelled(split({"Regex": {"pattern": f"(?i)\\p{{{name}}}", "syntax": "fancy_regex"}}, "Removed")),
                every_code_point_in_pieces())


@pytest.mark.parametrize("pattern", [r"(?i)\p{L}", r"(?i)[\p{Greek}]", r"(?i)\p{Emoji}", r"(?i:\p{Lu})"])
def test_classes_case_folding_widens_are_refused(pattern):
    """The oracle folds these into more code points than PCRE2 would match: refused, naming the pattern."""
    ours, _ = load_both({"pre_tokenizer": split({"Regex": pattern}), "model": {"type": "WordLevel", "vocab": {"a": 0},
                                                                              "unk_token": "a"}})
    assert isinstance(ours.raised, ValueError) and pattern in str(ours.raised) and "case folding" in str(ours.raised)


def test_real_corpus(data_dir):
    text_dir = data_dir / "text"
    lines = []
    for name in ["austen.txt", "kjv.txt", "vim-tutor-multilingual.txt"]:
        lines += (text_dir / name).read_text(encoding="utf-8").splitlines(keepends=True)[:2000]
    for name in ["byte_level", "cl100k_split", "deepseek", "bert", "metaspace_older", "kimi_split",
                 "unicode_scripts"]:
        encode_both(COMPONENTS[name], lines)


def test_published_pre_tokenizers(data_dir):
    for path in sorted((data_dir / "tokenizers").glob("*.json")):
        component = json.loads(path.read_text(encoding="utf-8"))["pre_tokenizer"]
        if component and component.get("type") != "ByteLevel" and "ByteLevel" not in json.dumps(component):
            component = spelled(*(component["pretokenizers"] if component["type"] == "Sequence" else [component]))
        encode_both(component, HOSTILE)


CHARACTERS = st.sampled_from(list(" \t\n\r'sStTrReEvVmMlLdD1½.!-_ſ\u00a0\u3000\u0301\u200d日カ👍a")) | st.characters(exclude_categories=("Cs",))


@settings(max_examples=300, deadline=None)
@given(st.lists(st.text(CHARACTERS, max_size=40), min_size=1, max_size=8), st.randoms(use_true_random=False))
def test_generated_text(texts, rng):
    names = sorted(COMPONENTS)
    encode_both(COMPONENTS[rng.choice(names)], texts)
