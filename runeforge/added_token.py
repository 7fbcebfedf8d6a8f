"""The added tokens of a definition file, as `Tokenizer.added_tokens` describes them."""

from dataclasses import dataclass, field


@dataclass(frozen=True)
class AddedToken:
    """A token matched in the text before the model runs, such as `[CLS]` or `<|endoftext|>`.

    `normalized` (matched against the normalized text rather than the original) defaults to
    `not special`; `special` tokens are left out by `skip_special_tokens`.
    """

    content: str
    single_word: bool = field(default=False, kw_only=True)
    lstrip: bool = field(default=False, kw_only=True)
    rstrip: bool = field(default=False, kw_only=True)
    normalized: bool | None = field(default=None, kw_only=True)
    special: bool = field(default=False, kw_only=True)
    control: bool = field(default=False, kw_only=True)

    def __post_init__(self) -> None:
        if not isinstance(self.content, str):
            raise TypeError(f"content must be a str, got {type(self.content).__name__}")
        if self.normalized is None:
            object.__setattr__(self, "normalized", not self.special)

    def __repr__(self) -> str:
        flags = ", ".join(f"{name}={getattr(self, name)}"
                          for name in ("single_word", "lstrip", "rstrip", "normalized", "special", "control"))
        return f'AddedToken("{self.content}", {flags})'
