"""The whole-pipeline benchmark phase on a small sample: its text preparation, one worker round of
each engine, and its tables. No timing is checked: only that every workload runs, reports its ids,
and that both engines report the same ids.
"""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))

import measure  # noqa: E402
import pipeline  # noqa: E402
from corpora import load_corpora  # noqa: E402

SAMPLE_BYTES = 48 * 1024


@pytest.fixture(scope="module")
def sample(data_dir, tmp_path_factory):
    corpora = load_corpora(data_dir / "text", SAMPLE_BYTES)
    return corpora, pipeline.prepare_text(corpora, tmp_path_factory.mktemp("bench-cache"))


def test_pieces_and_lines_cover_the_text(sample):
    import json

    corpora, text = sample
    whole = "".join(c.text for c in corpora)
    pieces = json.loads(Path(text["pieces"]).read_text(encoding="utf-8"))
    lines = json.loads(Path(text["lines"]).read_text(encoding="utf-8"))
    assert "".join(pieces) == whole and "\n".join(lines) == whole
    assert len(pieces) == text["piece_count"] == len(corpora)  # each sample is below one piece
    assert text["bytes"] == len(whole.encode("utf-8"))


def engine_of(family, module_name):
    """An engine of the module importable here, with its folder as the worker's import path."""
    module = pytest.importorskip(module_name, reason=f"{module_name} is not importable")
    if not hasattr(module, "Tokenizer") or (family == "tokenizers-pipeline" and int(module.__version__[0]) < 1):
        pytest.skip(f"{module_name} here is not the one the pipeline phase needs")
    return pipeline.PipelineEngine(family, family, [str(Path(module.__file__).parent.parent)])  # links not followed


@pytest.mark.parametrize("name", ["bert-base-uncased", "gpt2", "t5-base"])
def test_one_round_of_each_engine(data_dir, sample, name):
    engines = [engine_of("runeforge-pipeline", "runeforge"), engine_of("tokenizers-pipeline", "tokenizers")]
    _, text = sample
    job = {"type": "pipeline", "definition": {"path": str(data_dir / "tokenizers" / f"{name}.json")}, "runs": 1,
           "pieces": text["pieces"], "lines": text["lines"]}
    summaries = {}
    for engine in engines:
        records, error = measure.run_job(engine, job, 600)
        assert error is None, error
        summaries[engine.label] = pipeline.summarize([records], text["bytes"])
    ours, theirs = summaries.values()
    for workload in pipeline.WORKLOADS:
        assert ours[workload]["ids"] > 0
        assert (ours[workload]["ids"], ours[workload]["crc32"]) == (theirs[workload]["ids"], theirs[workload]["crc32"])
    assert ours["lines"]["crc32"] == ours["batch"]["crc32"]  # one by one or in a batch, the same ids
    assert ours["construct"] > 0 and "memory" in ours


def test_tables_name_every_goal():
    entry = {"stream": {"mb_s": 4.0, "ids": 3, "crc32": 1}, "lines": {"mb_s": 2.0, "ids": 3, "crc32": 1},
             "batch": {"mb_s": 9.0, "ids": 3, "crc32": 2}, "construct": 0.01, "memory": 5e6}
    reference = {"stream": {"mb_s": 1.0, "ids": 3, "crc32": 1}, "lines": {"mb_s": 1.0, "ids": 3, "crc32": 1},
                 "batch": {"mb_s": 9.0, "ids": 3, "crc32": 1}, "construct": 0.02, "memory": 4e6}
    results = {"pipeline": {"gpt2": {"family": "GPT-2", "ours": entry, "theirs": reference}},
               "pipeline_meta": {"engines": ["ours", "theirs"], "text": "a sample"}}
    text = "\n".join(pipeline.tables(results))
    assert "| GPT-2 | gpt2 | batch | 9.00 | 9.00 | 1.00× | **no** |" in text
    assert "| stream speed | ≥ 2.0× | 4.00× | 4.00× | yes |" in text
    assert "| batch speed | ≥ 1.5× | 1.00× | 1.00× | **no** |" in text
    assert "| memory | < 1× | 1.25× | 1.25× | **no** |" in text
