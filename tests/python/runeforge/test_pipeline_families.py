"""Definitions shaped like other published families, against the oracle: the plans that files of
RoBERTa, Llama 2 and 3, Qwen2, GPT-4o-style patterns, BLOOM, StarCoder, Phi-2, CLIP, ALBERT, XLM-R,
BERT variants and CTC models use, and those of Falcon, Whisper, Tekken, Kimi (class set operations),
multilingual files that cut where the script changes, Gemma, Phi-3, DeBERTa-style Precompiled chains
and Split pipelines with every behaviour, built around the vocabularies of the data folder's files.

The vocabularies are borrowed, so the ids mean nothing, but every component runs as such a file runs
it. Each definition is checked as written (layout "1.0") and as the oracle saves it (layout "2.0"),
on the tricky texts, hostile strings, pairs, corpus lines and their decoding.
"""

import copy
import json
from types import SimpleNamespace

import pytest

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from test_pipeline_oracle import (check_all, check_texts, check_vocabulary, corpus_lines, encode_cases,
                                  generated_text, hostile_texts, tricky_texts)

import runeforge

LLAMA3 = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
          r"\s*[\r\n]+|\s+(?!\S)|\s+")
O200K = (r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|"
         r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|"
         r"\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+")
BLOOM = r" ?[^(\s|[.,!?…。，、।۔،])]+"
CLIP = r"<\|startoftext\|>|<\|endoftext\|>|'s|'t|'re|'ve|'m|'ll|'d|[\p{L}]+|[\p{N}]|[^\s\p{L}\p{N}]+"
TEKKEN = (r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+|"
          r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n/]*|"
          r"\s*[\r\n]+|\s+(?!\S)|\s+")
KIMI = (r"[\p{Han}]+|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]*[\p{Ll}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]+"
        r"(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]+"
        r"[\p{Ll}\p{Lm}\p{Lo}\p{M}&&[^\p{Han}]]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
        r"\s*[\r\n]+|\s+(?!\S)|\s+")


def added(content, token_id, special=True, normalized=False, lstrip=False, rstrip=False, single_word=False):
    return {"id": token_id, "content": content, "single_word": single_word, "lstrip": lstrip, "rstrip": rstrip,
            "normalized": normalized, "special": special}


def byte_level(**options):
    return {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True, **options}


def split(pattern, behavior="Isolated", invert=False, kind="Regex"):
    return {"type": "Split", "pattern": {kind: pattern}, "behavior": behavior, "invert": invert}


def metaspace(scheme, split_pieces=True):
    return {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": scheme, "split": split_pieces}


def template(single, pair, specials):
    def items(parts):
        return [{"Sequence": {"id": x[1:], "type_id": int(x[0])}} if x[0] in "01" and x[1:] in "AB"
                else {"SpecialToken": {"id": x, "type_id": 0}} for x in parts]
    return {"type": "TemplateProcessing", "single": items(single), "pair": items(pair),
            "special_tokens": {t: {"id": t, "ids": [i], "tokens": [t]} for t, i in specials.items()}}


def with_parts(base, **parts):
    document = copy.deepcopy(base)
    for key, value in parts.items():
        if key == "model":
            document["model"].update(value)
        elif key == "extra_added":
            document["added_tokens"] = document.get("added_tokens", []) + value
        else:
            document[key] = value
    return document


def gpt2_families(gpt2):
    end = "<|endoftext|>"
    n = len(gpt2["model"]["vocab"])
    byte_split = lambda pattern, normalizer=None: dict(  # noqa: E731
        pre_tokenizer={"type": "Sequence", "pretokenizers": [split(pattern), byte_level(use_regex=False)]},
        normalizer=normalizer)
    return {
        "roberta": with_parts(gpt2, pre_tokenizer=byte_level(),
                              post_processor={"type": "RobertaProcessing", "sep": [end, n - 1], "cls": ["<s>", n],
                                              "trim_offsets": True, "add_prefix_space": False},
                              extra_added=[added("<s>", n, normalized=True), added("<mask>", n + 1, lstrip=True)]),
        "prefix_space": with_parts(gpt2, pre_tokenizer=byte_level(add_prefix_space=True),
                                   post_processor=byte_level(add_prefix_space=True, trim_offsets=False)),
        "llama3": with_parts(gpt2, **byte_split(LLAMA3),
                             post_processor=template([end, "0A"], [end, "0A", end, "1B"], {end: n - 1})),
        "qwen2": with_parts(gpt2, **byte_split(LLAMA3.replace(r"\p{N}{1,3}", r"\p{N}"), {"type": "NFC"})),
        "o200k": with_parts(gpt2, **byte_split(O200K)),
        "bloom": with_parts(gpt2, **byte_split(BLOOM)),
        "starcoder": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "Digits", "individual_digits": True}, byte_level()]}),
        # runs of spaces as added tokens that are normalized and not special
        "phi2": with_parts(gpt2, extra_added=[added(" " * (23 - i), n + i, special=False, normalized=True)
                                              for i in range(8)]),
        # punctuation runs, grouped digits and digits in threes cut before the byte-level pattern (the
        # oracle refuses most members after a ByteLevel, Falcon's own order among them)
        "falcon": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "Punctuation", "behavior": "Contiguous"}, {"type": "Digits", "individual_digits": False},
            split("[0-9][0-9][0-9]"), byte_level()]},
            post_processor=None, extra_added=[added(f">>{name}<<", n + i) for i, name in
                                              enumerate(["TITLE", "ABSTRACT", "INTRODUCTION", "COMMENT"])]),
        # a digit Split after the byte spelling, which the oracle moves before it
        "falcon_h1": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            byte_level(use_regex=False), split("[0-9]")]}),
        "whisper": with_parts(gpt2, post_processor=template(
            ["<|startoftranscript|>", "<|notimestamps|>", "0A", end],
            ["<|startoftranscript|>", "<|notimestamps|>", "0A", "1B", end],
            {end: n - 1, "<|startoftranscript|>": n, "<|notimestamps|>": n + 4}),
            extra_added=[added(t, n + i) for i, t in enumerate(
                ["<|startoftranscript|>", "<|en|>", "<|translate|>", "<|transcribe|>", "<|notimestamps|>"])]
            + [added(f"<|{i * 0.02:.2f}|>", n + 5 + i, special=False) for i in range(6)]),
        "tekken": with_parts(gpt2, **byte_split(TEKKEN), model={"ignore_merges": True}),
        # pieces cut where the script changes, then by the byte-level pattern
        "bpe_scripts": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "UnicodeScripts"}, byte_level()]}),
        # Command-R's: NFC, single digits, the byte-level pattern, then a post-processor Sequence
        "command_r": with_parts(gpt2, normalizer={"type": "NFC"}, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "Digits", "individual_digits": True}, byte_level()]},
            post_processor={"type": "Sequence", "processors": [
                byte_level(trim_offsets=False), template([end, "0A"], [end, "0A", end, "1B"], {end: n - 1})]}),
        "kimi": with_parts(gpt2, **byte_split(KIMI), extra_added=[
            added(t, n + i) for i, t in enumerate(["[BOS]", "[EOS]", "<|im_end|>", "<|im_user|>", "<|im_middle|>"])]),
        # no pattern at all: each segment is one byte-level piece, whole tokens before merges
        "byte_level_whole": with_parts(gpt2, pre_tokenizer=byte_level(use_regex=False), model={"ignore_merges": True}),
        # a byte-level vocabulary read without the byte spelling: characters it lacks have no id
        "bpe_raw_text": with_parts(gpt2, pre_tokenizer={"type": "Whitespace"}, decoder=None),
        # a pattern Replace with a class set operation: letters outside Latin become one mark
        "replace_set_ops": with_parts(gpt2, normalizer={"type": "Replace", "pattern": {
            "Regex": r"[\p{L}\p{M}&&[^\p{Latin}\p{Common}]]+"}, "content": "\u00bf"}),
        # each behaviour of Split once, with strings and patterns, plain and inverted
        "split_behaviours": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            split(" ", "MergedWithPrevious", kind="String"), split(r"\p{P}+", "Contiguous"),
            split(r"\d", "MergedWithNext"), split(r"[\r\n]+", "Removed"), split("'", "Isolated", kind="String"),
            byte_level(use_regex=False)]}),
        "split_inverted": with_parts(gpt2, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            split(r"\S+", "Removed", True), split(r"\p{L}+", "MergedWithNext", True),
            split("-", "Contiguous", True, kind="String"), split(r"\d+", "MergedWithPrevious", True),
            split(r"\p{Lu}", "Isolated", True), byte_level(use_regex=False)]}),
    }


def clip_family(gpt2):
    """GPT-2's vocabulary again with each entry also ending a word ("</w>"), and each merge twice."""
    vocab = dict(gpt2["model"]["vocab"])
    for token in list(vocab):
        vocab[token + "</w>"] = len(vocab)
    merges = []
    for merge in gpt2["model"]["merges"]:
        left, right = merge.split(" ") if isinstance(merge, str) else merge
        merges += [f"{left} {right}", f"{left} {right}</w>"]
    start, end = "<|startoftext|>", "<|endoftext|>"
    vocab.pop(end + "</w>")
    vocab[start] = len(vocab)
    return {"version": "1.0", "added_tokens": [added(start, vocab[start], normalized=True),
                                               added(end, vocab[end], normalized=True)],
            "normalizer": {"type": "Sequence", "normalizers": [
                {"type": "NFC"}, {"type": "Replace", "pattern": {"Regex": r"\s+"}, "content": " "},
                {"type": "Lowercase"}]},
            "pre_tokenizer": {"type": "Sequence", "pretokenizers": [split(CLIP, "Removed", True),
                                                                    byte_level(use_regex=False)]},
            "post_processor": {"type": "RobertaProcessing", "sep": [end, vocab[end]], "cls": [start, vocab[start]],
                               "trim_offsets": False, "add_prefix_space": False},
            "decoder": {"type": "BPEDecoder", "suffix": "</w>"},
            "model": {"type": "BPE", "vocab": vocab, "merges": merges, "end_of_word_suffix": "</w>",
                      "continuing_subword_prefix": "", "unk_token": None}}


def openai_gpt_family(clip):
    """CLIP's end-of-word vocabulary under BERT's normalizer and pre-tokenizer, with an unknown token and no
    byte spelling: every character the vocabulary lacks is one `<unk>`."""
    vocab = dict(clip["model"]["vocab"])
    vocab["<unk>"] = len(vocab)
    return with_parts(clip, normalizer={"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                                        "strip_accents": None, "lowercase": True},
                      pre_tokenizer={"type": "BertPreTokenizer"}, post_processor=None,
                      model={"vocab": vocab, "unk_token": "<unk>"})


def sentencepiece_bpe_families(t5):
    """T5's pieces as a BPE with byte fallback: each piece merges from its longest prefix in the vocabulary."""
    specials = ["<unk>", "<s>", "</s>"]
    pieces = [piece for piece, _ in t5["model"]["vocab"][3:8003]]
    vocab = {token: i for i, token in enumerate(dict.fromkeys(
        specials + [f"<0x{b:02X}>" for b in range(256)] + sorted({c for p in pieces for c in p}) + pieces))}
    merges = []
    for piece in pieces:
        cut = next((k for k in range(len(piece) - 1, 0, -1) if piece[:k] in vocab and piece[k:] in vocab), None)
        if cut is not None:
            merges.append([piece[:cut], piece[cut:]])
    base = {"version": "1.0", "added_tokens": [added(t, i) for i, t in enumerate(specials)],
            "post_processor": template(["<s>", "0A"], ["<s>", "0A", "<s>", "1B"], {"<s>": 1}),
            "model": {"type": "BPE", "vocab": vocab, "merges": [" ".join(m) for m in merges], "unk_token": "<unk>",
                      "fuse_unk": True, "byte_fallback": True}}
    return {
        "llama2": with_parts(base, normalizer={"type": "Sequence", "normalizers": [
            {"type": "Prepend", "prepend": "\u2581"},
            {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"}]}, pre_tokenizer=None,
            decoder={"type": "Sequence", "decoders": [
                {"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "}, {"type": "ByteFallback"},
                {"type": "Fuse"}, {"type": "Strip", "content": " ", "start": 1, "stop": 0}]}),
        "mistral_metaspace": with_parts(base, normalizer=None, pre_tokenizer=metaspace("first", False),
                                        decoder={"type": "Sequence", "decoders": [
                                            metaspace("first", False), {"type": "ByteFallback"}, {"type": "Fuse"}]},
                                        model={"merges": merges, "fuse_unk": False}),
        # infilling markers that begin with "▁", matched on the normalized text or on the raw one
        "codellama": with_parts(base, normalizer={"type": "Sequence", "normalizers": [
            {"type": "Prepend", "prepend": "\u2581"},
            {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"}]}, pre_tokenizer=None,
            extra_added=[added("\u2581<PRE>", len(vocab), special=False, normalized=True),
                         added("\u2581<SUF>", len(vocab) + 1, special=False, normalized=True),
                         added("\u2581<MID>", len(vocab) + 2), added("<EOT>", len(vocab) + 3, rstrip=True)]),
        # spaces spelled "▁" by a normalizer and no pre-tokenizer: each segment is one piece
        "gemma": with_parts(base, normalizer={"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"},
                            pre_tokenizer=None, decoder={"type": "Sequence", "decoders": [
                                {"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "},
                                {"type": "ByteFallback"}, {"type": "Fuse"}]},
                            extra_added=[added("<start_of_turn>", len(vocab)), added("<end_of_turn>", len(vocab) + 1),
                                         added("<mask>", len(vocab) + 2, special=False)]),
        # chat markers that swallow the spaces after them, and one that must stand as a word
        "phi3": with_parts(base, normalizer={"type": "Sequence", "normalizers": [
            {"type": "Prepend", "prepend": "\u2581"},
            {"type": "Replace", "pattern": {"String": " "}, "content": "\u2581"}]}, pre_tokenizer=None,
            decoder={"type": "Sequence", "decoders": [
                {"type": "Replace", "pattern": {"String": "\u2581"}, "content": " "}, {"type": "ByteFallback"},
                {"type": "Fuse"}, {"type": "Strip", "content": " ", "start": 1, "stop": 0}]},
            extra_added=[added("<|endoftext|>", len(vocab))]
            + [added(t, len(vocab) + 1 + i, rstrip=True) for i, t in
               enumerate(["<|assistant|>", "<|system|>", "<|end|>", "<|user|>", "<|placeholder1|>"])]
            + [added("<|word|>", len(vocab) + 6, special=False, single_word=True, lstrip=True)]),
    }


def unigram_families(t5):
    normalizers = t5["normalizer"].get("normalizers") or [t5["normalizer"]]
    precompiled = next(n for n in normalizers if n["type"] == "Precompiled")
    return {
        "albert": with_parts(t5, normalizer={"type": "Sequence", "normalizers": [
            {"type": "Replace", "pattern": {"String": "``"}, "content": '"'},
            {"type": "Replace", "pattern": {"String": "''"}, "content": '"'},
            {"type": "NFKD"}, {"type": "StripAccents"}, {"type": "Lowercase"}, precompiled]},
            pre_tokenizer=metaspace("always"), decoder=metaspace("always")),
        "xlmr_never": with_parts(t5, normalizer={"type": "Sequence", "normalizers": [
            precompiled, {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "}]},
            pre_tokenizer=metaspace("never", False), decoder=metaspace("never", False)),
        "unigram_byte_fallback": with_parts(t5, normalizer={"type": "NFKC"}, pre_tokenizer=metaspace("first"),
                                            model={"byte_fallback": True}),
        # multilingual Unigram files: word starts marked, then each word cut where its script changes
        "unigram_scripts": with_parts(t5, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            metaspace("always"), {"type": "UnicodeScripts"}]}, decoder=metaspace("always")),
        # many specials of one shape, and a mask token that swallows the space before it
        "pegasus": with_parts(t5, pre_tokenizer=metaspace("always"), decoder=metaspace("always"),
                              extra_added=[added("<mask_1>", 32100, lstrip=True), added("<mask_2>", 32101)]
                              + [added(f"<unk_{i}>", 32102 + i) for i in range(2, 12)]),
        # XLM-R's plan as BGE-M3 ships it: "<s> A </s></s> B </s>" around a Unigram
        "bge_m3": with_parts(t5, pre_tokenizer=metaspace("always"), decoder=metaspace("always"),
                             post_processor={"type": "RobertaProcessing", "sep": ["</s>", 1], "cls": ["<pad>", 0],
                                             "trim_offsets": True, "add_prefix_space": True}),
        "precompiled_strip": with_parts(t5, normalizer={"type": "Sequence", "normalizers": [
            precompiled, {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "},
            {"type": "Strip", "strip_left": True, "strip_right": True}]},
            pre_tokenizer=metaspace("always", False), decoder=metaspace("always", False)),
    }


def wordpiece_families(bert):
    return {
        "bert_cased_accents": with_parts(bert, normalizer={"type": "BertNormalizer", "clean_text": True,
                                                           "handle_chinese_chars": False, "strip_accents": True,
                                                           "lowercase": False}),
        "bert_whitespace": with_parts(bert, normalizer={"type": "Sequence", "normalizers": [
            {"type": "NFD"}, {"type": "Lowercase"}, {"type": "StripAccents"}]}, pre_tokenizer={"type": "Whitespace"},
            model={"max_input_chars_per_word": 8},
            post_processor={"type": "BertProcessing", "sep": ["[SEP]", 102], "cls": ["[CLS]", 101]}),
        # MPNet's: BERT's pipeline with RoBERTa's pair layout
        "mpnet": with_parts(bert, post_processor={"type": "RobertaProcessing", "sep": ["[SEP]", 102],
                                                  "cls": ["[CLS]", 101], "trim_offsets": True,
                                                  "add_prefix_space": False}),
        "bert_strip_accents_cased": with_parts(bert, normalizer={"type": "Sequence", "normalizers": [
            {"type": "NFD"}, {"type": "StripAccents"}]}),
        "bert_digits_strip": with_parts(bert, pre_tokenizer={"type": "Sequence", "pretokenizers": [
            {"type": "WhitespaceSplit"}, {"type": "Digits", "individual_digits": False},
            {"type": "Punctuation", "behavior": "Isolated"}]},
            decoder={"type": "Sequence", "decoders": [{"type": "WordPiece", "prefix": "##", "cleanup": False},
                                                      {"type": "Strip", "content": " ", "start": 1, "stop": 1}]}),
        "wordlevel_ctc": with_parts(bert, model={"type": "WordLevel", "vocab": bert["model"]["vocab"],
                                                 "unk_token": "[UNK]"}, pre_tokenizer={"type": "Whitespace"},
                                    decoder={"type": "CTC", "pad_token": "[PAD]", "word_delimiter_token": "|",
                                             "cleanup": True}),
    }


def strip_wordpiece_keys(documents):
    """WordLevel reads no WordPiece options: the borrowed model keeps only its own keys."""
    model = documents["wordlevel_ctc"]["model"]
    for key in ("continuing_subword_prefix", "max_input_chars_per_word"):
        model.pop(key, None)
    return documents


_families: dict[str, dict] = {}


def families(data_dir):
    if not _families:
        read = lambda name: json.loads((data_dir / "tokenizers" / f"{name}.json").read_text(encoding="utf-8"))  # noqa: E731
        gpt2, t5, bert = read("gpt2"), read("t5-base"), read("bert-base-uncased")
        clip = clip_family(gpt2)
        _families.update(gpt2_families(gpt2), clip=clip, openai_gpt=openai_gpt_family(clip),
                         **sentencepiece_bpe_families(t5),
                         **unigram_families(t5), **strip_wordpiece_keys(wordpiece_families(bert)))
    return _families


NAMES = ["roberta", "prefix_space", "llama3", "qwen2", "o200k", "bloom", "starcoder", "phi2", "falcon", "falcon_h1",
         "whisper", "tekken", "bpe_scripts", "command_r", "kimi", "byte_level_whole", "bpe_raw_text",
         "replace_set_ops", "split_behaviours", "split_inverted", "clip", "openai_gpt", "llama2", "mistral_metaspace",
         "codellama", "gemma", "phi3", "albert", "xlmr_never", "unigram_byte_fallback", "unigram_scripts", "pegasus",
         "bge_m3", "precompiled_strip", "bert_cased_accents", "bert_whitespace", "mpnet", "bert_strip_accents_cased",
         "bert_digits_strip", "wordlevel_ctc"]


# Module-scoped, so pytest runs every test of one family before loading the next: one pair of
# tokenizers is held at a time, not one per family and layout.
@pytest.fixture(scope="module", params=[(name, layout) for name in NAMES for layout in ("1.0", "2.0")],
                ids=[f"{name}-{layout}" for name in NAMES for layout in ("1.0", "2.0")])
def family(request, data_dir, oracle):
    name, layout = request.param
    document = families(data_dir)[name]
    text = json.dumps(document, ensure_ascii=False)
    if layout == "2.0":
        text = oracle.Tokenizer.from_str(text).to_str()
    theirs = oracle.Tokenizer.from_str(text)
    theirs.padding = theirs.truncation = None
    contents = [token["content"] for token in document.get("added_tokens", [])]
    return SimpleNamespace(name=f"{name} ({layout})", ours=runeforge.Tokenizer.from_str(text),
                           theirs=theirs.compile(), special_tokens=contents)


@pytest.mark.parametrize("special", [True, False], ids=["special", "plain"])
def test_tricky_and_hostile_texts(family, data_dir, special):
    check_texts(family, tricky_texts(data_dir) + hostile_texts(family), special)


def test_corpus_lines_and_pairs(family, data_dir):
    lines = corpus_lines(data_dir, per_corpus=300)
    cases = encode_cases(family, lines, True)
    pairs = list(zip(lines[::2], lines[1::2]))[:200]
    ours = family.ours.encode_batch(pairs)
    theirs = [encoding.ids for encoding in family.theirs.encode_batch(pairs)]
    cases += [(f"{a!r} + {b!r}", o, t, "pair") for (a, b), o, t in zip(pairs, ours, theirs)]
    check_all(family, cases)


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_generated_text(family, data):
    text = data.draw(generated_text(family.special_tokens[:60]), label="text")
    check_texts(family, [text], data.draw(st.booleans(), label="add_special_tokens"))


def test_vocabulary(family):
    check_vocabulary(family)
