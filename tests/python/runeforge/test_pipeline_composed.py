"""Definitions composed at random from every component the package reads, against the oracle.

Published files we do not hold combine the components in ways the data folder's files do not, so this
test draws whole definitions: a normalizer chain, a pre-tokenizer chain, one of the models with its
options over a small vocabulary built to be valid (BPE merges whose parts and results are entries,
byte-level or not; WordPiece; Unigram; WordLevel), a post-processor, a decoder chain and added tokens
with every flag, in the older layouts published files use. Each is loaded by both sides and run on
text drawn from its own vocabulary, its added tokens and hostile characters: ids with and without
special tokens, a pair, a batch on two threads, decoding both ways (of the oracle's ids and of any ids,
at once and as a stream), the vocabulary's sizes and lookups. Now and then the definition is read as
the oracle saves it (the layout "2.0"), or loses options older files lack.

A definition the oracle refuses, or one that we refuse with a ValueError, is skipped and counted
(`--hypothesis-show-statistics` lists the reasons). RUNEFORGE_COMPOSED_EXAMPLES sets the number of
examples for a long hunt (`--hypothesis-seed` varies it).
"""

import json
import os
import unicodedata

import pytest
from hypothesis import HealthCheck, Phase, event, given, settings
from hypothesis import strategies as st

from pipeline_oracle import Outcome, load_both, reference_module, runeforge_class
from runeforge import DecodeStream
from test_pipeline_decode_stream import streamed

EXAMPLES = int(os.environ.get("RUNEFORGE_COMPOSED_EXAMPLES", "120"))
# A long hunt may skip shrinking (RUNEFORGE_COMPOSED_SHRINK=0) and keep each failure's definition and texts as
# JSON in RUNEFORGE_COMPOSED_FAILURES, to be reduced by hand.
PHASES = [p for p in Phase if p != Phase.shrink or os.environ.get("RUNEFORGE_COMPOSED_SHRINK", "1") != "0"]
FAILURES = os.environ.get("RUNEFORGE_COMPOSED_FAILURES")

# Characters of the vocabularies: cased letters whose lowercase or normal form changes (İ, ǅ, ﬁ, É),
# accents alone, CJK (which BERT isolates), the Metaspace marker, punctuation, digits.
LETTERS = [*"abcdeoxyzABCÉéèüñßİıǅﬁ中文한ँ", "\u0301", "\u2581", *"'-.,!12#<>"]
WHITESPACE = [" ", "  ", "\t", "\n", "\r\n", "\u00a0", "\u3000", "\u2028", "\u200b", "\u2009", "\x0b", "\x1c", "\u180e"]
ODD = ["\x00", "\x01", "\x7f", "\u0085", "\ufeff", "\ufffd", "\u200d", "\U0001f600", "\U0001f468\u200d\U0001f469",
       "\u2764\ufe0f", "\U00010348", "\U000e0067", "\u0915\u094d", "Ⅻ", "½", "①", "ｶ", "㎏", "\ue000"]


def byte_alphabet():
    kept = [*range(0x21, 0x7F), *range(0xA1, 0xAD), *range(0xAE, 0x100)]
    extra = iter(range(0x100, 0x200))
    return {b: chr(b if b in kept else next(extra)) for b in range(256)}


BYTE_CHARS = byte_alphabet()
BYTE_TOKENS = [f"<0x{b:02X}>" for b in range(256)]


def spelled(text):
    return "".join(BYTE_CHARS[b] for b in text.encode())


# --- models --------------------------------------------------------------------------------------------

@st.composite
def words(draw, alphabet, min_size=1, max_size=4):
    return "".join(draw(st.lists(st.sampled_from(alphabet), min_size=min_size, max_size=max_size)))


@st.composite
def bpe_model(draw, alphabet, byte_level):
    # Byte-level files with an end-of-word suffix exist too (a suffix on every byte, as CLIP-like files have).
    prefix = draw(st.sampled_from([None, None, None, "##", "@@"]))
    suffix = draw(st.sampled_from([None, None, "</w>"]))
    if byte_level:
        atoms = [spelled(c) for c in alphabet] + [spelled(" ")]
        units = list(dict.fromkeys(BYTE_CHARS.values()))
        if draw(st.booleans()):  # a vocabulary that lacks some bytes
            units = [t for t in units if t in "".join(atoms) or draw(st.integers(0, 9)) > 0]
        atoms = list(dict.fromkeys("".join(atoms)))
    else:
        atoms = units = list(alphabet)
    tokens = list(units)
    for atom in units:
        tokens += [p + atom + s for p in ["", prefix or ""] for s in ["", suffix or ""]
                   if (p, s) == ("", "") or atom in atoms or draw(st.integers(0, 3)) > 0]
    tokens = list(dict.fromkeys(tokens))
    near = [t for t in tokens if any(t.startswith(p + a) for a in atoms for p in ["", prefix or ""])]
    merges, seen = [], set()
    for _ in range(draw(st.integers(0, 60))):
        # mostly pairs of the alphabet's own atoms and what they made, so that the text meets them
        pool = near if draw(st.integers(0, 4)) > 0 else tokens
        left = draw(st.sampled_from([t for t in pool if not suffix or not t.endswith(suffix)] or pool))
        right = draw(st.sampled_from([t for t in pool if not prefix or t.startswith(prefix)] or pool))
        if (left, right) in seen or (prefix and not right.startswith(prefix)):
            continue
        seen.add((left, right))
        merges.append((left, right))
        made = left + right[len(prefix or ""):]
        tokens.append(made)
        near.append(made)
    # entries no merge makes: whole words an ignore_merges model takes at once, or that no rule reaches
    tokens += ["".join(spelled(c) if byte_level else c for c in word)
               for word in draw(st.lists(words(alphabet, 2, 6), max_size=6))]
    tokens = list(dict.fromkeys(tokens))
    model = {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": prefix,
             "end_of_word_suffix": suffix, "fuse_unk": draw(st.booleans()), "byte_fallback": False}
    if draw(st.booleans()):
        tokens.append("<unk>")
        model["unk_token"] = "<unk>"
    if not byte_level and draw(st.booleans()):
        model["byte_fallback"] = True
        tokens += BYTE_TOKENS
    if draw(st.booleans()):
        model["ignore_merges"] = draw(st.booleans())
    if draw(st.booleans()):
        del model["type"]  # inferred from `merges`
    for key in [k for k, v in model.items() if v is None and draw(st.booleans())]:
        del model[key]
    if merges and draw(st.integers(0, 7)) == 7:  # a pair listed twice
        merges.insert(draw(st.integers(0, len(merges))), draw(st.sampled_from(merges)))
    if draw(st.integers(0, 9)) == 9:
        model["dropout"] = 0.0
    spelling = draw(st.sampled_from(["string", "pair"]))
    if spelling == "string" and not any(" " in part for pair in merges for part in pair):
        model["merges"] = ["#version: 0.2"] * draw(st.booleans()) + [f"{a} {b}" for a, b in merges]
    else:
        model["merges"] = [list(pair) for pair in merges]
    return model, tokens


@st.composite
def model_and_tokens(draw, alphabet, kind):
    """(model, its tokens in id order): every kind over a vocabulary spelled from `alphabet`."""
    if kind in ("bpe", "byte_level_bpe", "byte_level_normalizer"):
        model, tokens = draw(bpe_model(alphabet, kind != "bpe"))
    elif kind == "wordpiece":
        prefix = draw(st.sampled_from(["##", "##", "▁", ""]))
        tokens = ["[UNK]"] + list(alphabet) + [prefix + c for c in alphabet]
        tokens += draw(st.lists(words(alphabet, 2, 5), max_size=15))
        tokens += [prefix + w for w in draw(st.lists(words(alphabet, 2, 4), max_size=10))]
        model = {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": prefix,
                 "max_input_chars_per_word": draw(st.sampled_from([100, 100, 5, 1]))}
        if draw(st.booleans()):
            del model["type"]
    elif kind == "unigram":
        tokens = ["<unk>"] + list(alphabet) + draw(st.lists(words(alphabet, 2, 5), max_size=25))
        model = {"type": "Unigram", "unk_id": 0}
        if draw(st.booleans()):
            model["byte_fallback"] = True
            tokens += BYTE_TOKENS
        if draw(st.integers(0, 4)) == 0:
            model["unk_id"] = None
            tokens = tokens[1:]
    else:
        tokens = ["<unk>"] + list(alphabet) + draw(st.lists(words(alphabet, 2, 5), max_size=15))
        model = {"type": "WordLevel", "unk_token": "<unk>"}
    if draw(st.integers(0, 3)) == 3:  # ids past the small ids' fast tables, entries the text never meets
        tokens += [f"\u27e8{i}\u27e9" for i in range(700)]
    tokens = list(dict.fromkeys(tokens))
    order = draw(st.permutations(range(len(tokens)))) if draw(st.booleans()) else range(len(tokens))
    tokens = [tokens[i] for i in order]
    if kind == "unigram":
        if model.get("unk_id") is not None:
            model["unk_id"] = tokens.index("<unk>")
        # scores that tie, integers, and floats of every precision as trained files write them
        score = st.one_of(st.sampled_from([-1.0, -2.5, -3.0, -0.5, -7.25, -10.0, -1.5, 0.0, -4.125, -3, 0]),
                          st.floats(-40.0, 0.0, allow_nan=False), st.floats(-40.0, 0.0, width=32))
        scores = draw(st.lists(score, min_size=len(tokens), max_size=len(tokens)))
        model["vocab"] = [[t, s] for t, s in zip(tokens, scores)]
    else:
        ids = list(range(len(tokens)))
        if draw(st.integers(0, 7)) == 7:  # a hole in the ids (two entries of one id decode as the oracle's hash
            at = draw(st.integers(0, len(ids) - 1))  # order falls, anew in every run, so none are drawn)
            ids[at:] = [i + 1 for i in ids[at:]]
        listed = draw(st.permutations(range(len(tokens)))) if draw(st.booleans()) else range(len(tokens))
        model["vocab"] = {tokens[k]: ids[k] for k in listed}
    return model, tokens


# --- normalizers, pre-tokenizers ------------------------------------------------------------------------

# Patterns of published files and of the constructs they use (classes, look-ahead, folding, empty matches).
PATTERNS = [r"\s+", r"\p{L}+", r"\p{N}", r"[a-c]", r"(?i:ab)", r"\s+(?!\S)",
            r"'s|'t| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+", r"[^\s\p{L}]", r".", r"\w+", r"\d{1,3}", r"x*",
            r"[\u4e00-\u9fff]", r" ?[^(\s|[.,!?…。，、।۔،])]+"]


@st.composite
def pattern(draw, alphabet):
    if draw(st.booleans()):
        literal = [" ", "a", "ab", "\u2581", "-", "中", ".", "(a", "\\s", "  ", *alphabet]  # metacharacters as such
        return {"String": draw(st.sampled_from(literal))}
    return {"Regex": draw(st.sampled_from(PATTERNS))}


@st.composite
def one_normalizer(draw, alphabet, charsmaps):
    kind = draw(st.sampled_from(["BertNormalizer", "Lowercase", "StripAccents", "NFC", "NFD", "NFKC", "NFKD", "Nmt",
                                 "Strip", "Replace", "Prepend", "ByteLevel"] + ["Precompiled"] * bool(charsmaps)))
    if kind == "Precompiled":
        return {"type": kind, "precompiled_charsmap": draw(st.sampled_from(charsmaps))}
    if kind == "BertNormalizer":
        return {"type": kind, "clean_text": draw(st.booleans()), "handle_chinese_chars": draw(st.booleans()),
                "strip_accents": draw(st.sampled_from([None, True, False])), "lowercase": draw(st.booleans())}
    if kind == "Strip":
        return {"type": kind, "strip_left": draw(st.booleans()), "strip_right": draw(st.booleans())}
    if kind == "Replace":
        content = draw(st.sampled_from(["\u2581", " ", "", "a", "xy"]))
        return {"type": kind, "pattern": draw(pattern(alphabet)), "content": content}
    if kind == "Prepend":
        return {"type": kind, "prepend": draw(st.sampled_from(["\u2581", "a", " "]))}
    return {"type": kind}


@st.composite
def normalizer(draw, alphabet, charsmaps):
    members = draw(st.lists(one_normalizer(alphabet, charsmaps), max_size=3))
    if not members:
        return None
    if len(members) == 1 and draw(st.booleans()):
        return members[0]
    return {"type": "Sequence", "normalizers": members}


BEHAVIORS = ["Removed", "Isolated", "MergedWithPrevious", "MergedWithNext", "Contiguous"]


@st.composite
def one_pre_tokenizer(draw, alphabet):
    kind = draw(st.sampled_from(["BertPreTokenizer", "Whitespace", "WhitespaceSplit", "Punctuation", "Digits",
                                 "Split", "Split", "CharDelimiterSplit", "FixedLength", "UnicodeScripts"]))
    if kind == "Punctuation":
        return {"type": kind, "behavior": draw(st.sampled_from(BEHAVIORS))}
    if kind == "Digits":
        return {"type": kind, "individual_digits": draw(st.booleans())}
    if kind == "Split":
        return {"type": kind, "pattern": draw(pattern(alphabet)), "behavior": draw(st.sampled_from(BEHAVIORS)),
                "invert": draw(st.booleans())}
    if kind == "CharDelimiterSplit":
        return {"type": kind, "delimiter": draw(st.sampled_from([" ", "a", "-", "\u2581"]))}
    if kind == "FixedLength":
        return {"type": kind, "length": draw(st.integers(1, 4))}
    return {"type": kind}


@st.composite
def metaspace(draw):
    scheme = draw(st.sampled_from(["always", "first", "never", None]))
    value = {"type": "Metaspace", "replacement": "\u2581", "split": draw(st.booleans())}
    if scheme is not None:
        value["prepend_scheme"] = scheme
    if scheme is None or draw(st.booleans()):  # the older spelling, alone or beside the newer one
        value["add_prefix_space"] = scheme != "never"
    if draw(st.booleans()):
        value["str_rep"] = "\u2581"
    return value


@st.composite
def pre_tokenizer(draw, alphabet, kind):
    members = draw(st.lists(one_pre_tokenizer(alphabet), max_size=2))
    if kind == "byte_level_normalizer":
        return {"type": "Sequence", "pretokenizers": members} if members else None
    if kind == "byte_level_bpe":
        byte_level = {"type": "ByteLevel", "add_prefix_space": draw(st.booleans()), "trim_offsets": True,
                      "use_regex": draw(st.booleans())}
        if byte_level["add_prefix_space"] and members:
            byte_level["add_prefix_space"] = False
        after = [{"type": "Digits", "individual_digits": draw(st.booleans())}] if draw(st.booleans()) else []
        members = members + [byte_level] + after
    elif draw(st.integers(0, 2)) == 0:
        marker = draw(metaspace())
        if draw(st.booleans()):  # the older SentencePiece plan, which the oracle reads with these options only
            marker.update(prepend_scheme="always", add_prefix_space=True, split=True)
            members = [{"type": "WhitespaceSplit"}, marker] + members
        else:
            members = [marker] + members
    if not members:
        return None
    if len(members) == 1 and draw(st.booleans()):
        return members[0]
    return {"type": "Sequence", "pretokenizers": members}


# --- added tokens, post-processors, decoders -------------------------------------------------------------

@st.composite
def added_tokens(draw, alphabet, tokens):
    contents = draw(st.lists(st.one_of(
        st.sampled_from(["<s>", "</s>", "[CLS]", "[SEP]", "<pad>", "<|end|>", "[MASK]", " x", "a b", "\u2581a", "中",
                         "\n", "  ", "<", "<s", "AB", "É", "ﬁ", "a\u0301", "!!", "1"]),
        words(alphabet, 1, 3),
        st.sampled_from(tokens)), max_size=6))
    entries, next_id = [], len(tokens)
    for content in dict.fromkeys(contents):
        if content in tokens and draw(st.booleans()):
            token_id = tokens.index(content)
        elif draw(st.integers(0, 9)) == 9:  # the id of another entry
            token_id = draw(st.integers(0, len(tokens) - 1))
        else:
            token_id, next_id = next_id, next_id + 1
        entries.append({"id": token_id, "content": content, "single_word": draw(st.booleans()),
                        "lstrip": draw(st.booleans()), "rstrip": draw(st.booleans()),
                        "normalized": draw(st.booleans()), "special": draw(st.booleans())})
    return draw(st.permutations(entries)) if draw(st.integers(0, 4)) == 4 else entries


@st.composite
def post_processor(draw, named):
    """A post-processor over `named`, (token, id) pairs the definition holds."""
    kind = draw(st.sampled_from(["TemplateProcessing", "TemplateProcessing", "BertProcessing", "RobertaProcessing",
                                 "ByteLevel", "Sequence", None]))
    if kind is None or not named:
        return None
    first, second = draw(st.sampled_from(named)), draw(st.sampled_from(named))
    if kind in ("BertProcessing", "RobertaProcessing"):
        value = {"type": kind, "sep": list(second), "cls": list(first)}
        if kind == "RobertaProcessing":
            value.update(trim_offsets=True, add_prefix_space=draw(st.booleans()))
        return value
    if kind == "ByteLevel":
        return {"type": kind, "add_prefix_space": True, "trim_offsets": True, "use_regex": True}
    if kind == "Sequence":
        return {"type": kind, "processors": [
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": True},
            draw(post_processor(named))] if draw(st.booleans()) else [
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": True}]}
    specials = {first[0]: [first[1]], second[0]: [second[1]]}
    if draw(st.booleans()):
        specials[first[0]] = [first[1], second[1]]  # one name for several ids

    def pieces(layout):
        out = []
        for item in layout:
            if item in ("A", "B"):
                out.append({"Sequence": {"id": item, "type_id": int(item == "B")}})
            else:
                out.append({"SpecialToken": {"id": item, "type_id": draw(st.integers(0, 1))}})
        return out

    names = [first[0], second[0]]
    single = draw(st.lists(st.sampled_from(names), max_size=2))
    single.insert(draw(st.integers(0, len(single))), "A")
    pair = draw(st.lists(st.sampled_from(names), max_size=3))
    pair.insert(draw(st.integers(0, len(pair))), "A")
    pair.insert(draw(st.integers(pair.index("A") + 1, len(pair))), "B")
    return {"type": "TemplateProcessing", "single": pieces(single), "pair": pieces(pair),
            "special_tokens": {name: {"id": name, "ids": ids, "tokens": [name] * len(ids)}
                               for name, ids in specials.items()}}


@st.composite
def one_decoder(draw, alphabet):
    kind = draw(st.sampled_from(["ByteLevel", "WordPiece", "Metaspace", "ByteFallback", "Fuse", "Strip", "Replace",
                                 "BPEDecoder", "CTC"]))
    if kind == "ByteLevel":
        return {"type": kind, "add_prefix_space": True, "trim_offsets": True, "use_regex": True}
    if kind == "WordPiece":
        return {"type": kind, "prefix": draw(st.sampled_from(["##", "▁", ""])), "cleanup": draw(st.booleans())}
    if kind == "Metaspace":
        return draw(metaspace())
    if kind == "Strip":
        return {"type": kind, "content": draw(st.sampled_from([" ", "\u2581", "a"])), "start": draw(st.integers(0, 2)),
                "stop": draw(st.integers(0, 2))}
    if kind == "Replace":
        return {"type": kind, "pattern": draw(pattern(alphabet)), "content": draw(st.sampled_from([" ", "", "_"]))}
    if kind == "BPEDecoder":
        return {"type": kind, "suffix": draw(st.sampled_from(["</w>", "a", ""]))}
    if kind == "CTC":
        return {"type": kind, "pad_token": draw(st.sampled_from(["<pad>", "a", "<unk>"])),
                "word_delimiter_token": draw(st.sampled_from(["|", "\u2581", "b"])), "cleanup": draw(st.booleans())}
    return {"type": kind}


@st.composite
def decoder(draw, alphabet):
    members = draw(st.lists(one_decoder(alphabet), max_size=3))
    if not members:
        return None
    if len(members) == 1 and draw(st.booleans()):
        return members[0]
    return {"type": "Sequence", "decoders": members}


# A byte-level normalizer spells the text for a plain BPE over a byte-level vocabulary.
KINDS = ["bpe", "bpe", "byte_level_bpe", "byte_level_bpe", "byte_level_normalizer", "wordpiece", "unigram", "unigram",
         "wordlevel"]


@st.composite
def definitions(draw, charsmaps=()):
    """(definition, alphabet, tokens, added contents); `charsmaps`: Precompiled maps to draw from."""
    alphabet = draw(st.lists(st.sampled_from(LETTERS), min_size=3, max_size=9, unique=True))
    # and any characters, so that the vocabulary holds some whose character data each component reads
    alphabet += draw(st.lists(st.characters(codec="utf-8", exclude_categories=("Cs",)), max_size=3))
    alphabet = list(dict.fromkeys(["a", "b", *alphabet]))
    kind = draw(st.sampled_from(KINDS))
    model, tokens = draw(model_and_tokens(alphabet, kind))
    added = draw(added_tokens(alphabet, tokens))
    named = [(entry["content"], entry["id"]) for entry in added] + [(t, i) for i, t in enumerate(tokens[:3])]
    steps = draw(normalizer(alphabet, list(charsmaps)))
    if kind == "byte_level_normalizer":
        steps = {"type": "Sequence", "normalizers": [*([steps] if steps else []), {"type": "ByteLevel"}]}
    document = {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": steps,
                "pre_tokenizer": draw(pre_tokenizer(alphabet, kind)), "post_processor": draw(post_processor(named)),
                "decoder": draw(decoder(alphabet)), "model": model}
    for key in ("version", "truncation", "padding", "normalizer", "post_processor", "decoder"):
        if document[key] is None and draw(st.booleans()):
            del document[key]
    if draw(st.integers(0, 3)) == 3:
        draw(without_some_options(document))
    return document, alphabet, tokens, [entry["content"] for entry in added]


KEPT = {"type", "vocab", "merges", "normalizers", "pretokenizers", "processors", "decoders", "id", "content"}


@st.composite
def without_some_options(draw, document):
    """Drops options here and there, as older files lack the ones added later: where the oracle takes a
    default, so must we, and where it refuses, the example is skipped."""
    def visit(value):
        if isinstance(value, list):
            for item in value:
                visit(item)
        elif isinstance(value, dict):
            for key in list(value):
                if key not in KEPT and draw(st.integers(0, 7)) == 7:
                    del value[key]
                elif key not in ("vocab", "merges"):
                    visit(value[key])
    for key in ("normalizer", "pre_tokenizer", "post_processor", "decoder", "model", "added_tokens"):
        visit(document.get(key))


@st.composite
def texts(draw, alphabet, tokens, added):
    part = st.one_of(
        words(alphabet, 1, 8),
        st.sampled_from(tokens),
        st.sampled_from(WHITESPACE),
        st.sampled_from(ODD),
        st.sampled_from(added or [" "]),
        st.sampled_from(added or [" "]).map(str.upper),
        st.text(st.characters(codec="utf-8", exclude_categories=("Cs",)), max_size=4),
        words(alphabet, 20, 60),
    )
    text = "".join(draw(st.lists(part, min_size=1, max_size=10)))
    if draw(st.integers(0, 19)) == 19:  # many distinct pieces in one call
        text = " ".join(draw(st.lists(words(alphabet, 1, 12), min_size=50, max_size=400))) + text
    return unicodedata.normalize("NFD", text) if draw(st.integers(0, 9)) == 0 else text


# --- the comparison ---------------------------------------------------------------------------------------

class Findings:
    """What differs between our tokenizer and the oracle's, as readable lines."""

    def __init__(self, ours, theirs):
        self.ours, self.theirs, self.lines = ours, theirs, []

    def compare(self, what, mine, reference):
        """Runs both calls (each may raise); notes a disagreement; returns the oracle's value."""
        mine, reference = Outcome(mine), Outcome(reference)
        if not mine.agrees_with(reference):
            self.lines.append(f"{what}: ours {mine!r}, oracle {reference!r}")
        return reference.value

    def text(self, text, pair):
        """`text` with and without special tokens (our batch path for one of them), the decoding of the
        oracle's ids both ways, and `text` with `pair`."""
        ours, theirs = self.ours, self.theirs
        for special in (True, False):
            ids = self.compare(f"encode({text!r}, add_special_tokens={special})",
                               lambda: ours.encode_batch([text], add_special_tokens=special)[0] if special else
                               ours.encode(text, add_special_tokens=special),
                               lambda: theirs.encode(text, add_special_tokens=special).ids)
            if ids is not None:
                self.decoding(ids)
            self.compare(f"encode({text!r}, {pair!r}, add_special_tokens={special})",
                         lambda: ours.encode(text, pair, add_special_tokens=special),
                         lambda: theirs.encode((text, pair), add_special_tokens=special).ids)

    def decoding(self, ids):
        """Any ids, not only those an encoding gives: unknowns, bytes, added tokens in any order; at once and
        as a stream, one id at a time."""
        for skip in (True, False):
            self.compare(f"decode({ids}, skip_special_tokens={skip})",
                         lambda: self.ours.decode(ids, skip_special_tokens=skip), lambda: self.theirs.decode(ids, skip))
            self.compare(f"DecodeStream({ids}, skip_special_tokens={skip})",
                         lambda: steps(streamed(lambda: DecodeStream(self.ours, skip_special_tokens=skip), ids, 1)),
                         lambda: steps(streamed(lambda: self.theirs.decode_stream(skip_special_tokens=skip), ids, 1)))

    def batch(self, texts):
        self.compare(f"encode_batch({texts!r})", lambda: self.ours.encode_batch(texts, threads=2),
                     lambda: [encoding.ids for encoding in self.theirs.encode_batch(texts)])

    def vocabulary(self, tokens, added):
        """Sizes and both lookups over every id and entry, added tokens included."""
        ours, theirs = self.ours, self.theirs
        for with_added in (True, False):
            self.compare(f"get_vocab_size({with_added})", lambda: ours.get_vocab_size(with_added),
                         lambda: theirs.get_vocab_size(with_added_tokens=with_added))
        ids = range(theirs.get_vocab_size(with_added_tokens=True) + 2)
        self.compare("id_to_token", lambda: [ours.id_to_token(i) for i in ids],
                     lambda: [theirs.id_to_token(i) for i in ids])
        names = list(dict.fromkeys(tokens + added))
        self.compare("token_to_id", lambda: [ours.token_to_id(t) for t in names],
                     lambda: [theirs.token_to_id(t) for t in names])


def steps(outcomes):
    """The text of each step, or that a step raised (our message and the oracle's differ)."""
    return [outcome.value if outcome.raised is None else "raised" for outcome in outcomes]


def shown(document):
    """The definition as JSON, a character map cut to its first characters."""
    def cut(value):
        if isinstance(value, dict):
            return {k: v[:20] + "..." if k == "precompiled_charsmap" else cut(v) for k, v in value.items()}
        return [cut(v) for v in value] if isinstance(value, list) else value
    return json.dumps(cut(document), ensure_ascii=False)


def loaded_pair(document):
    """(ours, oracle) tokenizers of `document`, or None (counted) when either side refuses it."""
    ours, theirs = load_both(document)
    if theirs.raised is not None:
        event(f"the oracle refuses: {str(theirs.raised)[:70]}")
        return None
    if ours.raised is not None:
        assert isinstance(ours.raised, ValueError), f"loading raised {ours!r} where the oracle loads"
        event(f"we refuse where the oracle loads: {str(ours.raised)[:70]}")
        return None
    event("loaded by both")
    return ours.value, theirs.value


def saved_layout(document):
    """Our tokenizer of the oracle's own saving of `document` (the layout "2.0"), or None when we refuse it."""
    saved = reference_module().Tokenizer.from_str(json.dumps(document, ensure_ascii=False)).to_str()
    ours = Outcome(lambda: runeforge_class().from_str(saved))
    if ours.raised is not None:
        assert isinstance(ours.raised, ValueError), f"loading the saved layout raised {ours!r}"
        event(f"we refuse the saved layout: {str(ours.raised)[:70]}")
        return None
    return ours.value


@pytest.fixture(scope="module")
def charsmaps(request):
    """The SentencePiece character maps of the data folder's files (none without it)."""
    try:
        folder = request.getfixturevalue("data_dir") / "tokenizers"
    except pytest.skip.Exception:
        return []
    found = []
    for path in sorted(folder.glob("*.json")):
        steps = [json.loads(path.read_text(encoding="utf-8")).get("normalizer") or {}]
        steps += steps[0].get("normalizers", [])
        found += [step["precompiled_charsmap"] for step in steps if step.get("type") == "Precompiled"]
    return found


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=list(HealthCheck), phases=PHASES)
@given(data=st.data())
def test_composed_definitions(charsmaps, data):
    document, alphabet, tokens, added = data.draw(definitions(charsmaps), label="definition")
    both = loaded_pair(document)
    if both is None:
        return
    ours, theirs = both
    if data.draw(st.integers(0, 3), label="read as saved") == 0:
        ours = saved_layout(document) or ours
    cases = data.draw(st.lists(texts(alphabet, tokens, added), min_size=1, max_size=4), label="texts")
    findings = Findings(ours, theirs)
    for text in cases:
        findings.text(text, cases[0])
    findings.batch(cases)
    size = theirs.get_vocab_size(with_added_tokens=True)
    ids = data.draw(st.lists(st.integers(0, size + 2), max_size=12), label="ids")  # a few past the end
    findings.decoding(ids)
    findings.vocabulary(tokens, added)
    found = findings.lines
    if found and FAILURES:
        record = json.dumps({"definition": document, "texts": cases, "ids": ids, "found": found}, ensure_ascii=False)
        name = f"failure-{abs(hash(record)) % 10**8}.json"
        with open(os.path.join(FAILURES, name), "w", encoding="utf-8") as out:
            out.write(record)
    assert not found, f"{len(found)} differences for the definition\n{shown(document)}\n" + "\n".join(found[:4])


def test_the_composer_loads_most_definitions():
    """The generator is worth its run only while both sides load most of what it writes."""
    pytest.importorskip("tokenizers", minversion="1.0", reason="the oracle, tokenizers>=1.0, is not installed")
    loaded = []

    @settings(max_examples=60, deadline=None, database=None, suppress_health_check=list(HealthCheck))
    @given(definitions())
    def count(drawn):
        loaded.append(loaded_pair(drawn[0]) is not None)

    count()
    assert sum(loaded) >= len(loaded) // 2, f"only {sum(loaded)} of {len(loaded)} definitions load on both sides"
