"""Post-processors against the reference: the special ids around one sequence and a pair, with and without
add_special_tokens, for every kind, both spellings of a template, random templates, and refusals.

Each case is a WordPiece definition of the tokens t0..t199 and no pre-tokenizer, so "t7" is the one id 7.
"""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from pipeline_oracle import PUBLISHED, Outcome, load_both, load_published, wordpiece_definition

TOKENS = [f"t{i}" for i in range(200)]


def encodings(ours, reference):
    """(ours, reference) Outcomes of every input form: single and pair, with and without special ids."""
    mine, theirs = [], []
    for add in (True, False):
        mine.append(Outcome(lambda: ours.encode("t7", add_special_tokens=add)))
        theirs.append(Outcome(lambda: reference.encode("t7", add_special_tokens=add).ids))
        mine.append(Outcome(lambda: ours.encode("t7", pair="t9", add_special_tokens=add)))
        theirs.append(Outcome(lambda: reference.encode(("t7", "t9"), add_special_tokens=add).ids))
    return mine, theirs


def check(post_processor):
    ours, reference = load_both(wordpiece_definition(TOKENS, post_processor=post_processor))
    assert (ours.raised is None) == (reference.raised is None), (ours, reference)
    if reference.raised:
        assert isinstance(ours.raised, ValueError), ours
        return
    mine, theirs = encodings(ours.value, reference.value)
    assert all(m.agrees_with(t) for m, t in zip(mine, theirs)), (json.dumps(post_processor), mine, theirs)


def table_template(single, pair, specials):
    """A template in the table spelling: names like "[X]" looked up in `special_tokens`."""
    def piece(item):
        if item in ("A", "B"):
            return {"Sequence": {"id": item, "type_id": 1 if item == "B" else 0}}
        return {"SpecialToken": {"id": item, "type_id": 0}}
    return {"type": "TemplateProcessing", "single": [piece(i) for i in single], "pair": [piece(i) for i in pair],
            "special_tokens": {name: {"id": name, "ids": ids, "tokens": [name] * len(ids)}
                               for name, ids in specials.items()}}


CASES = [
    table_template(["[CLS]", "A", "[SEP]"], ["[CLS]", "A", "[SEP]", "B", "[SEP]"], {"[CLS]": [101], "[SEP]": [102]}),
    table_template(["A", "</s>"], ["A", "</s>", "B", "</s>"], {"</s>": [1]}),
    table_template(["A", "<sep>", "<cls>"], ["A", "<sep>", "B", "<sep>", "<cls>"], {"<sep>": [4], "<cls>": [3]}),
    table_template(["[X]", "A"], ["A", "[X]", "B"], {"[X]": [5, 6, 7]}),
    table_template(["A"], ["A", "B"], {}),
    {"type": "TemplateProcessing", "single": [{"ids": [1, 2]}, {"seq": "A"}, {"ids": [3.0]}],
     "pair": [{"seq": "A"}, {"ids": [4]}, {"seq": "B", "type_id": 1}, {"ids": [1e1]}]},
    {"type": "BertProcessing", "sep": ["[SEP]", 102], "cls": ["[CLS]", 101]},
    {"type": "RobertaProcessing", "sep": ["</s>", 2], "cls": ["<s>", 0], "trim_offsets": True,
     "add_prefix_space": True},
    {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": False, "use_regex": True},
    {"type": "Sequence", "processors": [
        {"type": "ByteLevel", "trim_offsets": False},
        {"type": "TemplateProcessing", "single": [{"ids": [9]}, {"seq": "A"}],
         "pair": [{"ids": [9]}, {"seq": "A"}, {"ids": [9]}, {"seq": "B", "type_id": 1}]}]},
    {"type": "Sequence", "processors": [{"type": "ByteLevel"}, {"type": "Sequence", "processors": [
        {"type": "BertProcessing", "sep": ["[SEP]", 102], "cls": ["[CLS]", 101]}]}]},
    {"type": "Sequence", "processors": [{"type": "ByteLevel"}, None]},
    {"type": "Sequence", "processors": [{"type": "ByteLevel"}, {"type": "TemplateProcessing", "single": [{"seq": "A"}],
                                                                "pair": [{"seq": "A"}, {"seq": "B"}, {"ids": [5]}]}]},
    # refused by both
    {"type": "Unknown"},
    {"type": "Sequence"},
    {"type": "Sequence", "processors": []},
    {"type": "Sequence", "processors": [{"type": "BertProcessing", "sep": ["a", 1], "cls": ["b", 2]},
                                        {"type": "RobertaProcessing", "sep": ["a", 1], "cls": ["b", 2]}]},
    {"type": "BertProcessing", "sep": ["a", 1.0], "cls": ["b", 2]},
    {"type": "TemplateProcessing", "single": [{"seq": "A"}]},
    {"type": "TemplateProcessing", "single": [{"seq": "A"}, {"seq": "B"}], "pair": [{"seq": "A"}, {"seq": "B"}]},
    {"type": "TemplateProcessing", "single": [{"seq": "A"}], "pair": [{"seq": "A"}, {"ids": [1]}]},
    {"type": "TemplateProcessing", "single": [{"seq": "A"}, {"ids": [-1]}], "pair": [{"seq": "A"}, {"seq": "B"}]},
    table_template(["A", "[X]"], ["A", "B"], {"[Y]": [1]}),
]


@pytest.mark.parametrize("post_processor", CASES, ids=lambda p: json.dumps(p)[:90])
def test_kinds_and_spellings(post_processor):
    check(post_processor)


piece = st.one_of(st.sampled_from(["A", "B", "A", "B"]), st.sampled_from(["[X]", "[Y]", "[Z]"]))
specials = st.fixed_dictionaries({"[X]": st.lists(st.integers(0, 250), max_size=3),
                                  "[Y]": st.lists(st.integers(0, 250), min_size=1, max_size=2)})


@settings(max_examples=200, deadline=None)
@given(single=st.lists(piece, max_size=5), pair=st.lists(piece, max_size=6), table=specials,
       wrap=st.sampled_from(["plain", "sequence", "direct"]))
def test_random_templates(single, pair, table, wrap):
    """Templates of any order (sequences repeated or missing, unknown names among them) in either spelling."""
    template = table_template(single, pair, table)
    if wrap == "direct":
        def direct(p):
            if "Sequence" in p:
                return {"seq": p["Sequence"]["id"], "type_id": p["Sequence"]["type_id"]}
            return {"ids": table.get(p["SpecialToken"]["id"], [999999999999])}
        template = {"type": "TemplateProcessing", "single": [direct(p) for p in template["single"]],
                    "pair": [direct(p) for p in template["pair"]]}
    elif wrap == "sequence":
        template = {"type": "Sequence", "processors": [{"type": "ByteLevel"}, template]}
    check(template)


@pytest.mark.parametrize("name", PUBLISHED)
def test_real_files(data_dir, name):
    """Single texts and pairs of a real file, with and without its special ids."""
    ours, reference = load_published(data_dir, name)
    texts = ["Hello, world!", "", " ", "A pair's second half.", "[CLS] inside <s> text </s>"]
    off = {"padding": None, "truncation": None}  # as the file's own settings would pad or cut
    for first in texts:
        for add in (True, False):
            expected = reference.encode(first, add_special_tokens=add, **off).ids
            assert ours.encode(first, add_special_tokens=add) == expected, first
            for second in texts[:3]:
                expected = reference.encode((first, second), add_special_tokens=add, **off).ids
                assert ours.encode(first, pair=second, add_special_tokens=add) == expected, (first, second)
