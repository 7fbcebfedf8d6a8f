#!/usr/bin/env python3
"""Writes examples/gpt2.json from the published GPT-2 tokenizer definition.

The published file has no `model.type`; the module requires one, so this adds
"type": "BPE" as the first key of `model` and keeps everything else as it is.
The output is compact JSON (UTF-8, no escaping of non-ASCII), so running the
script again on the same input gives the same bytes.

    python3 tools/make_example_gpt2.py [SOURCE] [OUTPUT]

SOURCE defaults to tokenizers/gpt2.json under $RUNEFORGE_DATA, or under the
shared data folder beside the repository; OUTPUT to examples/gpt2.json.
"""

import json
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]


def default_source() -> Path:
    data = os.environ.get("RUNEFORGE_DATA")
    root = Path(data) if data else REPO / ".." / "shared" / "data"
    return root / "tokenizers" / "gpt2.json"


def with_model_type(definition: dict) -> dict:
    model = definition["model"]
    if "type" in model:
        raise SystemExit(f"model already has a type: {model['type']!r}")
    definition["model"] = {"type": "BPE", **model}
    return definition


def main(argv: list[str]) -> int:
    source = Path(argv[1]) if len(argv) > 1 else default_source()
    output = Path(argv[2]) if len(argv) > 2 else REPO / "examples" / "gpt2.json"
    definition = with_model_type(json.loads(source.read_text(encoding="utf-8")))
    text = json.dumps(definition, ensure_ascii=False, separators=(",", ":"))
    output.write_text(text + "\n", encoding="utf-8")
    print(f"wrote {output} ({output.stat().st_size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
