#!/usr/bin/env python3
"""Rewrites a definition file into the layout the module accepts: the model type
stated, `vocab` an object of ids (by position for a Unigram list) and Unigram scores
in `vocab_scores`; every other key and value in the file is kept as it is (written
as compact UTF-8 JSON).

    python3 tools/convert_definition.py IN OUT

Says on stderr which type it took and why, and what it changed. A file that already
loads is copied unchanged. A file whose rewrite would not give the ids its model
means is refused (exit status 1, nothing written), each reason named.
tools/examine_definition.py reports what the module ignores.
"""

import argparse
import sys
from pathlib import Path

from definition_layout import Verdict, judge
from definition_reading import DefinitionError, dump_definition, read_definition


def convert_file(source_path: Path, out_path: Path) -> Verdict:
    """Writes the accepted layout of the file to out_path; raises DefinitionError with
    every reason when it cannot, and then writes nothing."""
    source = read_definition(source_path)
    verdict = judge(source)
    if verdict.refusals:
        raise DefinitionError("cannot be converted faithfully:\n" + "\n".join(f"  - {r}" for r in verdict.refusals))
    written = dump_definition(verdict.converted) if verdict.converted is not None else source.raw
    try:
        out_path.write_bytes(written)
    except OSError as error:
        raise DefinitionError(f"cannot write {out_path}: {error.strerror}") from None
    return verdict


def describe(verdict: Verdict) -> list[str]:
    if verdict.accepted:
        lines = [f"already in the accepted layout (model type {verdict.kind}); copied unchanged"]
    else:
        lines = [f"model type {verdict.kind}, {verdict.kind_reason}"] + [f"  {change}" for change in verdict.changes]
    return lines + [f"warning: {doubt}" for doubt in verdict.doubts]


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source", type=Path, metavar="IN")
    parser.add_argument("out", type=Path, metavar="OUT")
    args = parser.parse_args(argv)
    try:
        verdict = convert_file(args.source, args.out)
    except DefinitionError as error:
        print(f"{args.source}: refused: {error}", file=sys.stderr)
        return 1
    for line in describe(verdict):
        print(f"{args.source}: {line}", file=sys.stderr)
    print(f"wrote {args.out}; `tools/examine_definition.py {args.out}` lists what the module ignores",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
