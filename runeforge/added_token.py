"""The added tokens of a definition file, as `Tokenizer.added_tokens` describes them."""

from dataclasses import dataclass


@dataclass(frozen=True, init=False)
class AddedToken:
    """A token matched in the text before the model runs, such as `[CLS]` or `<|endoftext|>`.

    `normalized` (matched against the normalized text rather than the original) defaults to
    `not special`; `special` tokens are left out by `skip_special_tokens`.
    """

    content: str
    single_word: bool
    lstrip: bool
    rstrip: bool
    normalized: bool
    special: bool
    control: bool

    def __init__(self, content: str, *, single_word: bool = False, lstrip: bool = False, rstrip: bool = False,
                 normalized: bool | None = None, special: bool = False, control: bool = False) -> None:
        if not isinstance(content, str):
            raise TypeError(f"content must be a str, got {type(content).__name__}")
        values = {"content": content, "single_word": single_word, "lstrip": lstrip, "rstrip": rstrip,
                  "normalized": not special if normalized is None else normalized, "special": special,
                  "control": control}
        for name, value in values.items():
            object.__setattr__(self, name, value if name == "content" else bool(value))

    def __repr__(self) -> str:
        flags = ", ".join(f"{name}={getattr(self, name)}"
                          for name in ("single_word", "lstrip", "rstrip", "normalized", "special", "control"))
        return f'AddedToken("{self.content}", {flags})'
