"""Token ids of a definition file's whole pipeline, as the published model expects them.

    import runeforge
    tokenizer = runeforge.Tokenizer.from_file("tokenizer.json")
    ids = tokenizer.encode("Hello, world!")

`Tokenizer` applies everything the file describes (added tokens,
normalizer, pre-tokenizer, model, post-processor, decoder); `UIntArray` is
what the `*_to_array` methods return: ids behind the buffer protocol, for
numpy and torch without a copy; `DecodeStream` gives the text of ids as they
arrive, such as a model's output; `AddedToken` describes each entry of
`Tokenizer.added_tokens`.
"""

from runeforge._native import Tokenizer, UIntArray
from runeforge.added_token import AddedToken
from runeforge.decode_stream import DecodeStream

__all__ = ["AddedToken", "DecodeStream", "Tokenizer", "UIntArray"]
