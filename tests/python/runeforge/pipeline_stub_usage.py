"""Uses of the runeforge package as mypy --strict must judge them; checked, never run.

A line marked `# type: ignore[code]` must be an error of that code: under
--strict an ignore that silences nothing is itself an error.
"""

from pathlib import Path
from typing import assert_type

import runeforge
from runeforge import AddedToken, DecodeStream, Tokenizer, UIntArray

tokenizer = Tokenizer.from_file("tokenizer.json")
assert_type(Tokenizer.from_file(Path("tokenizer.json")), Tokenizer)
assert_type(Tokenizer.from_file(b"tokenizer.json"), Tokenizer)
assert_type(Tokenizer.from_str("{}"), Tokenizer)
assert_type(tokenizer.encode("text"), list[int])
assert_type(tokenizer.encode("text", "pair", add_special_tokens=False), list[int])
assert_type(tokenizer.encode(("text", "pair")), list[int])
assert_type(tokenizer.encode_batch(["a", "b"], threads=4), list[list[int]])
assert_type(tokenizer.encode_batch(iter(["a"]), add_special_tokens=False, threads=None), list[list[int]])
assert_type(tokenizer.encode_batch(["a", ("first", "second")]), list[list[int]])
ids, offsets = tokenizer.encode_batch_to_array(["a", "b"])
assert_type(ids, UIntArray)
array = tokenizer.encode_to_array("text")
assert_type(array[0], int)
assert_type(array.tolist(), list[int])
assert_type(array.cast("H"), UIntArray)
assert_type(memoryview(array), memoryview)
assert_type(tokenizer.decode([1, 2]), str)
assert_type(tokenizer.decode(array, skip_special_tokens=False), str)
assert_type(tokenizer.decode_batch([[1], array]), list[str])
assert_type(tokenizer.tokenize("text"), list[str])
assert_type(tokenizer.token_to_id("a"), int | None)
assert_type(tokenizer.id_to_token(3), str | None)
assert_type(tokenizer.vocab_size, int)
assert_type(tokenizer.get_vocab_size(with_added_tokens=False), int)
assert_type(tokenizer.get_vocab(), dict[str, int])
assert_type(tokenizer.added_tokens, dict[int, AddedToken])
assert_type(tokenizer.added_tokens[0].special, bool)
assert_type(tokenizer.decode_tokens([1, 2], skip_special_tokens=True), list[str])
assert_type(tokenizer.encode("text", encode_special_tokens=True), list[int])
assert_type(runeforge.__all__, list[str])
stream = DecodeStream(tokenizer, [1, 2], skip_special_tokens=True)
assert_type(stream.step(3), str | None)
assert_type(stream.step([3, 4]), str | None)

Tokenizer.from_file(3)  # type: ignore[arg-type]
Tokenizer("tokenizer.json")  # type: ignore[call-arg]
tokenizer.encode(b"text")  # type: ignore[arg-type]
tokenizer.encode("a", "b", True)  # type: ignore[call-arg]
tokenizer.encode_batch(["a"], threads="2")  # type: ignore[arg-type]
tokenizer.decode(["a"])  # type: ignore[list-item]
array.cast("B")  # type: ignore[arg-type]
tokenizer.vocab_size = 3  # type: ignore[misc]


class Derived(Tokenizer):  # type: ignore[misc]
    pass
