# Type stub for the extension module. The constructor raises ValueError when
# the definition file cannot be read or decoded; encode raises RuntimeError
# when a word cannot be encoded; both raise TypeError for wrong arguments and
# UnicodeEncodeError for strings with lone surrogates.
from typing import final

__all__ = ["PyTokenizer"]

@final
class PyTokenizer:
    def __new__(cls, vocab_json_path: str) -> PyTokenizer: ...
    def encode(self, text: str) -> list[int]: ...
