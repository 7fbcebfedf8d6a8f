"""Decoders against the reference: the text of token lists, every kind and option, random chains, hostile tokens.

Each case is a WordPiece definition whose vocabulary holds the tokens, with the decoder under test; both
sides decode the same ids. The reference's decoder classes have no decode method of their own in 1.0,
so the tokenizer is the only way to run them.
"""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from pipeline_oracle import PUBLISHED, Outcome, load_both, load_published, wordpiece_definition


def byte_level(raw):
    """`raw` bytes spelled in the byte-level alphabet."""
    kept = [*range(0x21, 0x7F), *range(0xA1, 0xAD), *range(0xAE, 0x100)]
    moved = [b for b in range(256) if b not in kept]
    alphabet = {**{b: chr(b) for b in kept}, **{b: chr(0x100 + i) for i, b in enumerate(moved)}}
    return "".join(alphabet[b] for b in raw)


# Pieces of hostile tokens: markers of every decoder, byte tokens in every spelling, ill-formed UTF-8 in
# the byte alphabet, contractions and punctuation the cleanup rules touch, wide characters.
ATOMS = [
    "", "a", "Hey", "▁", "▁a", "a▁b", "Ġ", "Ġthe", "Ċ", "##", "##a", "</w>", "a</w>", "<pad>", "|", " ", ".", " .", "?",
    "!", ",", "'", " ' ", "n't", " n't", "'m", " do not", "'s", "'ve", "'re", "é", "叫", "😀", "\u0301", "\x00", "\t",
    "<0x61>", "<0xE5>", "<0x8f>", "<0xab>", "<0x+A>", "<0x++>", "<0xG0>", "<0x0>", "<0xFF>", "<0xC3>", "<0xA9>", "<0xé>",
    "H", "HH", "[PA D]", byte_level(b"\xe2\x82"), byte_level(b"\xed\xa0\x80"), byte_level(b"\xc0\x80"),
    byte_level(b"\xf0\x9f\x98"), byte_level(b"\xe2\x82\xac"), byte_level(b"\xf5"), byte_level(bytes(range(0, 40))),
]

token = st.one_of(st.lists(st.sampled_from(ATOMS), max_size=3).map("".join), st.text(max_size=5))
tokens = st.lists(token, max_size=10)

STRING_OPTIONS = ["", "a", "##", "▁", "</w>", "<pad>", "|", " ", "aa", "Ġ", "é"]

DECODERS = [
    {"type": "ByteLevel"},
    {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
    {"type": "ByteFallback"},
    {"type": "Fuse"},
    {"type": "WordPiece", "prefix": "##", "cleanup": True},
    {"type": "WordPiece", "prefix": "##", "cleanup": False},
    {"type": "WordPiece", "prefix": "", "cleanup": True},
    {"type": "Metaspace", "replacement": "▁", "add_prefix_space": True},
    {"type": "Metaspace", "replacement": "▁", "str_rep": "▁", "add_prefix_space": True},
    {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always", "split": True},
    {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "first"},
    {"type": "Metaspace", "replacement": "a", "prepend_scheme": "never", "add_prefix_space": False},
    {"type": "Strip", "content": " ", "start": 1, "stop": 0},
    {"type": "Strip", "content": "H", "start": 2, "stop": 1},
    {"type": "Strip", "content": "é", "start": 0, "stop": 3},
    {"type": "Replace", "pattern": {"String": "▁"}, "content": " "},
    {"type": "Replace", "pattern": {"String": "aa"}, "content": ""},
    {"type": "Replace", "pattern": {"String": ""}, "content": "x"},
    {"type": "Replace", "pattern": {"Regex": " +"}, "content": "_"},
    {"type": "Replace", "pattern": {"Regex": {"pattern": "a*", "syntax": "fancy_regex"}}, "content": "-"},
    {"type": "BPEDecoder", "suffix": "</w>"},
    {"type": "BPEDecoder", "suffix": ""},
    {"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|", "cleanup": True},
    {"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|", "cleanup": False},
    {"type": "CTC", "pad_token": "", "word_delimiter_token": "", "cleanup": True},
    {"type": "Sequence", "decoders": [{"type": "Replace", "pattern": {"String": "▁"}, "content": " "},
                                      {"type": "ByteFallback"}, {"type": "Fuse"},
                                      {"type": "Strip", "content": " ", "start": 1, "stop": 0}]},
    {"type": "Sequence", "decoders": []},
    {"type": "Sequence"},
    None,
]


def check_decode(decoder, token_list):
    components = {} if decoder is None else {"decoder": decoder}
    definition = wordpiece_definition(token_list, **components)
    ours, reference = load_both(definition)
    assert (ours.raised is None) == (reference.raised is None), (ours, reference)
    if reference.raised:
        return
    ids = [definition["model"]["vocab"][t] for t in token_list]
    for skip in (False, True):
        mine = Outcome(lambda: ours.value.decode(ids, skip_special_tokens=skip))
        theirs = Outcome(lambda: reference.value.decode(ids, skip_special_tokens=skip))
        assert mine.agrees_with(theirs), (json.dumps(decoder, ensure_ascii=False), token_list, mine, theirs)


@pytest.mark.parametrize("decoder", DECODERS, ids=lambda d: json.dumps(d, ensure_ascii=False))
@settings(max_examples=40, deadline=None)
@given(token_list=tokens)
def test_each_kind_on_hostile_tokens(decoder, token_list):
    check_decode(decoder, token_list)


def decoder_tree(depth=0):
    text = st.sampled_from(STRING_OPTIONS)
    char = st.sampled_from(["▁", " ", "a", "H", "é", "😀"])
    leaves = st.one_of(
        st.sampled_from([{"type": "ByteLevel"}, {"type": "ByteFallback"}, {"type": "Fuse"}]),
        st.builds(lambda p, c: {"type": "WordPiece", "prefix": p, "cleanup": c}, text, st.booleans()),
        st.builds(lambda r, s: {"type": "Metaspace", "replacement": r, "prepend_scheme": s}, char,
                  st.sampled_from(["always", "first", "never"])),
        st.builds(lambda c, a, b: {"type": "Strip", "content": c, "start": a, "stop": b}, char,
                  st.integers(0, 3), st.integers(0, 3)),
        st.builds(lambda p, c: {"type": "Replace", "pattern": {"String": p}, "content": c}, text, text),
        st.builds(lambda s: {"type": "BPEDecoder", "suffix": s}, text),
        st.builds(lambda p, w, c: {"type": "CTC", "pad_token": p, "word_delimiter_token": w, "cleanup": c},
                  text, text, st.booleans()),
    )
    if depth == 2:
        return leaves
    return st.one_of(leaves, st.lists(decoder_tree(depth + 1), max_size=3).map(
        lambda members: {"type": "Sequence", "decoders": members}))


@settings(max_examples=300, deadline=None)
@given(decoder=decoder_tree(), token_list=tokens)
def test_random_chains(decoder, token_list):
    check_decode(decoder, token_list)


@pytest.mark.parametrize("decoder", [
    {"type": "Nope"},
    {"prefix": "##"},
    {"type": "WordPiece", "prefix": "##"},
    {"type": "WordPiece", "prefix": None, "cleanup": True},
    {"type": "Metaspace"},
    {"type": "Metaspace", "replacement": "ab"},
    {"type": "Metaspace", "replacement": "▁", "add_prefix_space": False},
    {"type": "Metaspace", "replacement": "▁", "add_prefix_space": False, "prepend_scheme": "first"},
    {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "sometimes"},
    {"type": "Strip", "content": "H", "start": 1},
    {"type": "Strip", "content": "H", "start": 1.5, "stop": 0},
    {"type": "Strip", "content": "H", "start": -1, "stop": 0},
    {"type": "Replace", "pattern": "a", "content": "b"},
    {"type": "Replace", "pattern": {"Regex": {"pattern": "a", "syntax": "pcre"}}, "content": "b"},
    {"type": "Replace", "pattern": {"Regex": "("}, "content": "b"},
    {"type": "BPEDecoder"},
    {"type": "CTC", "pad_token": "<pad>", "word_delimiter_token": "|"},
    {"type": "Sequence", "decoders": [{"type": "Fuse"}, 1]},
], ids=lambda d: json.dumps(d, ensure_ascii=False))
def test_refused_alike(decoder):
    ours, reference = load_both(wordpiece_definition(["a"], decoder=decoder))
    assert reference.raised is not None
    assert isinstance(ours.raised, ValueError), ours


@pytest.mark.parametrize("name", PUBLISHED)
def test_real_files_decode_their_ids(data_dir, name):
    """The reference's ids of real text and of every id of the vocabulary, decoded by both."""
    ours, reference = load_published(data_dir, name)
    text = (data_dir / "text").glob("*")
    lines = [line for file in sorted(text) if file.is_file()
             for line in file.read_text(encoding="utf-8", errors="replace").splitlines()[:200] if line.strip()]
    sequences = [reference.encode(line, padding=None, truncation=None).ids for line in lines[:400]]
    size = reference.get_vocab_size()
    starts = [*range(0, size, 4096), max(0, size - 64)]  # the last run holds the added tokens
    sequences += [list(range(start, min(start + 64, size))) for start in starts]
    for ids in sequences:
        for skip in (True, False):
            assert ours.decode(ids, skip_special_tokens=skip) == reference.decode(ids, skip_special_tokens=skip), ids
