"""The model stage alone against the reference tokenizer's, one thread.

Two comparisons per definition file of the data folder, each side taking
its best of several passes, each with an empty word cache (the corpus
streamed once, 1 MB of text per call on the reference's side):

- like for like: a definition holding only the file's model and a
  whitespace split (byte-level models keep their byte alphabet), encoded by
  the reference, against the same words through the pipeline's model in C++
  (bench/cpp/model_speed); the ids counts must agree;
- the model's share: the pipeline's model alone on pieces cut the way the
  file's pre-tokenizer cuts them (near enough for timing: a Python pattern
  in place of the family's), against the reference's whole pipeline on the
  text, so the ratio bounds what the model leaves for the other stages.

    PYTHONPATH=/tmp/tok1 python3 bench/model_speed.py [--build build/dev] [--data DIR]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from tokenizers import Tokenizer

CHUNK = 1 << 20


def model_only(definition):
    pre = definition.get("pre_tokenizer") or {}
    members = pre.get("pretokenizers", [pre]) if pre.get("type") == "Sequence" else [pre]
    split = {"type": "WhitespaceSplit"}
    if any(m and m.get("type") == "ByteLevel" for m in members):
        byte_level = {"type": "ByteLevel", "add_prefix_space": False, "use_regex": False}
        return {"model": definition["model"], "pre_tokenizer": {"type": "Sequence", "pretokenizers": [split, byte_level]}}
    return {"model": definition["model"], "pre_tokenizer": split}


WORDS_GPT2 = re.compile(r"'s|'t|'re|'ve|'m|'ll|'d| ?[^\W\d_]+| ?\d+| ?[^\s\w]+|\s+(?!\S)|\s+")
WORDS_BERT = re.compile(r"[^\W_]+|[^\w\s]|_")


def family_pieces(definition, text):
    """The pieces the file's pre-tokenizer would give its model, roughly."""
    pre = json.dumps(definition.get("pre_tokenizer"))
    if "ByteLevel" in pre:
        return WORDS_GPT2.findall(text)
    if "Metaspace" in pre:
        return ["\u2581" + w for w in text.split()]
    lowercase = "true" in json.dumps((definition.get("normalizer") or {}).get("lowercase", False))
    return WORDS_BERT.findall(text.lower() if lowercase else text)


def chunks(text):
    start = 0
    while start < len(text):
        end = text.find("\n", start + CHUNK)
        end = len(text) if end < 0 else end + 1
        yield text[start:end]
        start = end


def reference_seconds(path, text, passes=3):
    parts = list(chunks(text))
    best, ids = float("inf"), 0
    for _ in range(passes):
        # A fresh tokenizer a pass: its word cache starts empty, as ours does.
        tok = Tokenizer.from_file(str(path)).compile()
        start = time.perf_counter()
        ids = sum(len(tok.encode(part, add_special_tokens=False).ids) for part in parts)
        best = min(best, time.perf_counter() - start)
    return best, ids


def ours_seconds(tool, model_path, corpus_path, pieces=False):
    env = dict(os.environ, MODEL_SPEED_PIECES="1") if pieces else None
    out = subprocess.run([str(tool), str(model_path), str(corpus_path)], capture_output=True, text=True,
                         check=True, env=env).stdout.split()
    return float(out[0]), int(out[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/dev")
    parser.add_argument("--data", default=os.environ.get("RUNEFORGE_DATA", "/work/shared/data"))
    args = parser.parse_args()
    data = Path(args.data)
    tool = Path(args.build) / "bench" / "cpp" / "model_speed"
    corpus = "".join(p.read_text(encoding="utf-8") for p in sorted((data / "text").glob("*.txt")))
    with tempfile.TemporaryDirectory() as folder:
        corpus_path = Path(folder) / "corpus.txt"
        corpus_path.write_text(corpus, encoding="utf-8")
        print(f"{'':<20} {'model on words':^31} | {'whole pipeline / our model':^31}")
        print(f"{'file':<20} {'reference s':>11} {'ours s':>9} {'ratio':>8} | {'reference s':>11} {'ours s':>9}"
              f" {'ratio':>8}")
        for path in sorted((data / "tokenizers").glob("*.json")):
            definition = json.loads(path.read_text(encoding="utf-8"))
            model_path = Path(folder) / path.name
            model_path.write_text(json.dumps(model_only(definition), ensure_ascii=False), encoding="utf-8")
            theirs, their_ids = reference_seconds(model_path, corpus)
            ours, our_ids = ours_seconds(tool, model_path, corpus_path)
            note = "" if our_ids == their_ids else f"  ids differ: {our_ids} vs {their_ids}"
            pieces_path = Path(folder) / f"{path.stem}.pieces"
            pieces_path.write_bytes("".join(p + "\0" for p in family_pieces(definition, corpus)).encode())
            whole, _ = reference_seconds(path, corpus)
            model, _ = ours_seconds(tool, model_path, pieces_path, pieces=True)
            print(f"{path.stem:<20} {theirs:>11.3f} {ours:>9.3f} {theirs / ours:>7.2f}x | {whole:>11.3f} {model:>9.3f}"
                  f" {whole / model:>7.2f}x{note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
