"""Reading a definition file as strictly as the module does, keeping what Python's
JSON reader would otherwise hide: repeated keys and a byte-order mark."""

import json
import math
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path
from typing import Union

JsonValue = Union[None, bool, int, float, str, list["JsonValue"], dict[str, "JsonValue"]]
JsonObject = dict[str, JsonValue]

BYTE_ORDER_MARK = "\ufeff"


class DefinitionError(Exception):
    """A file the tools cannot read, or cannot convert faithfully; the message says why."""


@dataclass
class Source:
    document: JsonValue
    raw: bytes
    byte_order_mark: bool
    # id() of every decoded object that held a key more than once -> those keys
    repeated: dict[int, list[str]] = field(default_factory=dict)

    def repeated_keys(self, value: JsonValue) -> list[str]:
        return self.repeated.get(id(value), [])


def parse_definition(raw: bytes) -> Source:
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise DefinitionError(f"not UTF-8 (byte {error.start})") from None
    byte_order_mark = text.startswith(BYTE_ORDER_MARK)
    repeated: dict[int, list[str]] = {}

    def make_object(pairs: list[tuple[str, JsonValue]]) -> JsonObject:
        made = dict(pairs)
        if len(made) != len(pairs):
            counts = Counter(key for key, _ in pairs)
            repeated[id(made)] = [key for key, count in counts.items() if count > 1]
        return made

    def refuse_constant(name: str) -> float:
        # json would otherwise accept NaN and Infinity, which strict JSON has not
        raise DefinitionError(f"not strict JSON: {name}")

    def finite_float(literal: str) -> float:
        value = float(literal)
        if not math.isfinite(value):
            raise DefinitionError(f"number {literal} is beyond the 64-bit float range")
        return value

    def exact_int(literal: str) -> int | float:
        # -0 is no id for the module; as -0.0 it stays a number but fails as an id
        return -0.0 if literal == "-0" else int(literal)

    try:
        document = json.loads(text[1:] if byte_order_mark else text, object_pairs_hook=make_object,
                              parse_constant=refuse_constant, parse_float=finite_float,
                              parse_int=exact_int)
    except json.JSONDecodeError as error:
        raise DefinitionError(f"not valid JSON: {error}") from None
    except RecursionError:
        raise DefinitionError("not readable: nested too deeply") from None
    return Source(document, raw, byte_order_mark, repeated)


def read_definition(path: Path) -> Source:
    try:
        raw = path.read_bytes()
    except OSError as error:
        raise DefinitionError(f"cannot read {path}: {error.strerror}") from None
    return parse_definition(raw)


def dump_definition(document: JsonValue) -> bytes:
    """Compact UTF-8 JSON, non-ASCII written as it is, ending in a line feed."""
    try:
        return json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
    except UnicodeEncodeError:
        raise DefinitionError("a string holds a lone surrogate escape, which has no UTF-8 form") from None
