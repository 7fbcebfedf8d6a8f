"""Normalizers against the reference: every kind alone on every code point, random text, real lines.

The reference's normalizer classes have no method that runs them in 1.0, so each case is a definition
around the normalizer whose model shows the normal form itself: a BPE without merges whose vocabulary is
the 256 byte tokens, with byte fallback and no pre-tokenizer, gives one id per byte of the normalized
text. Both sides encode the same texts and must give the same ids; the refusals are ours alone.
"""

import functools
import json
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from pipeline_oracle import reference_module, runeforge_class

BYTE_VOCAB = {f"<0x{b:02X}>": b for b in range(256)}


def probe_definition(normalizer, version="1.0"):
    model = {"type": "BPE", "vocab": BYTE_VOCAB, "merges": [], "byte_fallback": True, "unk_token": None,
             "dropout": None, "continuing_subword_prefix": None, "end_of_word_suffix": None, "fuse_unk": False}
    return json.dumps({"version": version, "added_tokens": [], "normalizer": normalizer, "pre_tokenizer": None,
                       "post_processor": None, "decoder": None, "model": model}, ensure_ascii=False)


def bert(clean_text, handle_chinese_chars, strip_accents, lowercase):
    return {"type": "BertNormalizer", "clean_text": clean_text, "handle_chinese_chars": handle_chinese_chars,
            "strip_accents": strip_accents, "lowercase": lowercase}


NORMALIZERS = {
    "bert-uncased": bert(True, True, None, True),
    "bert-cased": bert(True, True, None, False),
    "bert-clean": bert(True, False, False, False),
    "bert-chinese": bert(False, True, False, False),
    "bert-strip": bert(False, False, True, False),
    "bert-strip-lower": bert(False, False, True, True),
    "lowercase": {"type": "Lowercase"},
    "strip-accents": {"type": "StripAccents"},
    "nfc": {"type": "NFC"},
    "nfd": {"type": "NFD"},
    "nfkc": {"type": "NFKC"},
    "nfkd": {"type": "NFKD"},
    "nmt": {"type": "Nmt"},
    "strip": {"type": "Strip", "strip_left": True, "strip_right": True},
    "strip-right": {"type": "Strip", "strip_left": False, "strip_right": True},
    "byte-level": {"type": "ByteLevel"},
    "prepend": {"type": "Prepend", "prepend": "\u2581"},
    "replace-literal": {"type": "Replace", "pattern": {"String": "aa"}, "content": "\u00e9"},
    "replace-spaces": {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "},
    "replace-regex": {"type": "Replace", "pattern": {"Regex": "\\s+|\\p{P}"}, "content": "_"},
    "sequence": {"type": "Sequence", "normalizers": [{"type": "NFKD"}, {"type": "StripAccents"},
                                                      {"type": "Lowercase"}, {"type": "Strip", "strip_left": True,
                                                                              "strip_right": False}]},
}

PUBLISHED = ["bert-base-uncased.json", "t5-base.json", "xlnet-base-cased.json", "gpt-neox-olmo.json"]


class Pair:
    """One normalizer on both sides, seen through the byte-token probe."""

    def __init__(self, normalizer):
        text = probe_definition(normalizer)
        self.ours = runeforge_class().from_str(text)
        self.theirs = reference_module().Tokenizer.from_str(text).compile()

    def differences(self, texts):
        if len(texts) > 100:  # a batch pays for its threads only when it is large
            ours = self.ours.encode_batch(texts, add_special_tokens=False)
            theirs = [encoding.ids for encoding in self.theirs.encode_batch(texts, add_special_tokens=False)]
        else:
            ours = [self.ours.encode(text, add_special_tokens=False) for text in texts]
            theirs = [self.theirs.encode(text, add_special_tokens=False).ids for text in texts]
        return [(text, bytes(b).decode("utf-8", "replace"), bytes(a).decode("utf-8", "replace"))
                for text, a, b in zip(texts, ours, theirs) if a != b]


@functools.lru_cache(maxsize=None)
def cached_pair(normalizer_json):
    """One Pair per normalizer for the whole session: hypothesis calls a test many times."""
    return Pair(json.loads(normalizer_json))


@functools.lru_cache(maxsize=None)
def read_normalizer(path):
    """The normalizer of a published file, as JSON text."""
    return json.dumps(json.loads(path.read_text(encoding="utf-8"))["normalizer"])


def published_normalizer(data_dir, name):
    """The JSON text of a published file's normalizer, or a skip when the file is absent."""
    path = data_dir / "tokenizers" / name
    if not path.exists():
        pytest.skip(f"{path} is absent")
    return read_normalizer(path)


ALL_CODE_POINTS = [chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


@pytest.mark.parametrize("name", NORMALIZERS)
def test_every_code_point_alone(name):
    differences = Pair(NORMALIZERS[name]).differences(ALL_CODE_POINTS)
    assert not differences, f"{len(differences)} code points differ, first: {differences[:5]}"


@pytest.mark.parametrize("name", PUBLISHED)
def test_published_normalizers_on_every_code_point_and_real_lines(name, data_dir):
    pair = cached_pair(published_normalizer(data_dir, name))
    lines = []
    for text in sorted((data_dir / "text").glob("*.txt")):
        lines += text.read_text(encoding="utf-8").splitlines()[:5000]
    differences = pair.differences(ALL_CODE_POINTS + lines + ["\n".join(lines[:2000])])
    assert not differences, f"{len(differences)} texts differ, first: {differences[:5]}"


# Text that reaches the cases where code points interact: marks to reorder and compose, Hangul jamo,
# CR LF, emoji sequences and regional indicators (grapheme clusters of the character maps), controls,
# every kind of whitespace, CJK, case mappings that grow.
ATOMS = ["a", "A", "e", "E", " ", "  ", "\t", "\r", "\n", "\r\n", "\x00", "\x07", "\x7f", "\x85", "\u00a0", "\u3000",
         "\u2028", "\u200b", "\u200d", "\ufeff", "\ufffd", "\u0301", "\u0323", "\u0308", "\u0345", "\u0344", "\u1100",
         "\u1161", "\u11a8", "\uac00", "\u00e9", "\u00c5", "\u212b", "\u0130", "\u03a3", "\u00df", "\u1e9e", "\ufb01",
         "\uff21", "\u3392", "\u4e2d", "\u6587", "\U00020000", "\U0001f600", "\U0001f3fb", "\U0001f1eb", "\U0001f1f7",
         "\ufe0f", "\u0915", "\u094d", "\u093f", "\u0600", "\u1cf2", "\u07fd", "\u0898", "\u1dfa", "\x0b", "\u2581",
         "``", "''", "\u00b2", "!"]
texts = st.lists(st.one_of(st.sampled_from(ATOMS), st.text(max_size=3)), max_size=16).map("".join)


@pytest.mark.parametrize("name", list(NORMALIZERS) + PUBLISHED)
@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(batch=st.lists(texts, min_size=1, max_size=20))
def test_random_text(name, batch, data_dir):
    normalizer_json = json.dumps(NORMALIZERS[name]) if name in NORMALIZERS else published_normalizer(data_dir, name)
    differences = cached_pair(normalizer_json).differences(batch)
    assert not differences, differences[:5]


@pytest.mark.parametrize("normalizer, message", [
    ({"type": "Unicode"}, "unknown normalizer type `Unicode`"),
    ({"type": "NFC", "form": "C"}, "unknown option `form`"),
    ({"type": "Sequence", "normalizers": [{"type": "Lowercase"}, {"type": "Lower"}]}, "normalizers[1]"),
    ({"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True, "lowercase": True}, "strip_accents"),
    ({"type": "Precompiled", "precompiled_charsmap": "not base64!"}, "precompiled_charsmap"),
    ({"type": "Replace", "pattern": {"Regex": "(a"}, "content": ""}, "(a"),
])
def test_refusals_name_what_and_where(normalizer, message):
    with pytest.raises(ValueError, match=re.escape(message)) as raised:
        runeforge_class().from_str(probe_definition(normalizer))
    assert "`normalizer" in str(raised.value), "the message says where the value stands"
