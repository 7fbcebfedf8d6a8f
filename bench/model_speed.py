"""The model stage alone against the reference tokenizer's, one thread.

For each definition file of the data folder, a definition holding only its
model and a whitespace split (byte-level models keep their byte alphabet) is
encoded by the reference tokenizer, 1 MB of text per call, and the same
words go through the pipeline's model in C++ (bench/cpp/model_speed). Both
take their best of several passes, each with an empty word cache (the
corpus streamed once); the ids counts must agree.

    PYTHONPATH=/tmp/tok1 python3 bench/model_speed.py [--build build/dev] [--data DIR]
"""

import argparse
import json
import os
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
        print(f"{'file':<20} {'reference s':>12} {'ours s':>9} {'ratio':>7}  ids")
        for path in sorted((data / "tokenizers").glob("*.json")):
            definition = json.loads(path.read_text(encoding="utf-8"))
            model_path = Path(folder) / path.name
            model_path.write_text(json.dumps(model_only(definition), ensure_ascii=False), encoding="utf-8")
            theirs, their_ids = reference_seconds(model_path, corpus)
            out = subprocess.run([str(tool), str(model_path), str(corpus_path)], capture_output=True, text=True,
                                 check=True).stdout.split()
            ours, our_ids = float(out[0]), int(out[2])
            note = "" if our_ids == their_ids else f"  ids differ: {our_ids} vs {their_ids}"
            print(f"{path.stem:<20} {theirs:>12.3f} {ours:>9.3f} {theirs / ours:>6.2f}x  {our_ids}{note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
