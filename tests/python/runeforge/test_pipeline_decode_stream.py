"""DecodeStream against the reference's: the text of every step, one id or a few at a time, after a prompt.

The ids are the reference's own encodings of texts whose characters span several tokens (byte-level
and byte-fallback files split them into byte tokens) and whose decoders join or clean up neighbours.
"""

import pytest

from pipeline_oracle import PUBLISHED, Outcome, load_published, runeforge_class

TEXTS = [
    "Hello, world! It's a test.",
    "héllo wörld 日本語のテキスト 😀👨‍👩‍👧 ½",
    "  leading spaces, tabs\tand\nnewlines\r\n don't won't I'm",
    "[CLS] <|endoftext|> <s></s> ▁word ##piece",
]


def streamed(make_stream, ids, width):
    """Every step's Outcome, feeding `ids` `width` at a time (width 1 passes single ints)."""
    stream = make_stream()
    steps = []
    for start in range(0, len(ids), width):
        chunk = ids[start] if width == 1 else ids[start:start + width]
        steps.append(Outcome(lambda: stream.step(chunk)))
        if steps[-1].raised:
            break
    return steps


def same_steps(ours, theirs):
    assert len(ours) == len(theirs) and all(a.agrees_with(b) for a, b in zip(ours, theirs)), (ours, theirs)
    for a, b in zip(ours, theirs):
        if a.raised:  # the reference's message, which stream consumers match on
            assert str(a.raised).split(".")[0] == str(b.raised).split(".")[0]


@pytest.mark.parametrize("name", PUBLISHED)
def test_published_files(data_dir, name):
    import runeforge

    ours, theirs = load_published(data_dir, name)
    for text in TEXTS:
        ids = theirs.encode(text, padding=None, truncation=None).ids
        for skip in (False, True):
            for width in (1, 3):
                same_steps(streamed(lambda: runeforge.DecodeStream(ours, skip_special_tokens=skip), ids, width),
                           streamed(lambda: theirs.decode_stream(skip_special_tokens=skip), ids, width))
            prompt, rest = ids[:len(ids) // 2], ids[len(ids) // 2:]
            same_steps(streamed(lambda: runeforge.DecodeStream(ours, prompt, skip_special_tokens=skip), rest, 1),
                       streamed(lambda: theirs.decode_stream(prompt, skip_special_tokens=skip), rest, 1))


def test_arguments():
    import runeforge

    tokenizer = runeforge_class().from_str(
        '{"model": {"type": "WordLevel", "vocab": {"[UNK]": 0, "a": 1}, "unk_token": "[UNK]"}}')
    stream = runeforge.DecodeStream(tokenizer)
    assert stream.step(1) == "a" and stream.step([1, 1]) == " a a"
    for wrong in ("1", b"1", 1.0, [1, "a"]):
        with pytest.raises(TypeError):
            stream.step(wrong)
    with pytest.raises(TypeError):
        runeforge.DecodeStream("not a tokenizer")
