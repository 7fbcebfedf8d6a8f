"""Token ids of a definition file's whole pipeline, as the published model expects them.

    import runeforge
    tokenizer = runeforge.Tokenizer.from_file("tokenizer.json")
    ids = tokenizer.encode("Hello, world!")

`Tokenizer` applies everything the file describes (added tokens,
normalizer, pre-tokenizer, model, post-processor, decoder); `UIntArray` is
what the `*_to_array` methods return: ids behind the buffer protocol, for
numpy and torch without a copy.
"""

from runeforge._native import Tokenizer, UIntArray

__all__ = ["Tokenizer", "UIntArray"]
