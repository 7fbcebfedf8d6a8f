"""The engines behind one interface: construct a tokenizer from a prepared definition,
encode a text into ids. Imported only inside worker processes, where the import
path selects the engine's version."""

import json
import os


class Runeforge:
    family = "runeforge"

    def __init__(self, definition: dict) -> None:
        import _runeforge

        self._module = _runeforge
        self.path = definition["runeforge_path"]
        self.variant = "mapped" if definition["byte_level"] else "plain"

    def construct(self):
        return self._module.PyTokenizer(self.path)

    @staticmethod
    def encoder(tokenizer):
        return tokenizer.encode


class Tokenizers:
    """The peer with the same model and a whitespace split only. Releases from 1.0 on
    load a pipeline description that must be compiled; construction includes that step."""

    family = "tokenizers"

    def __init__(self, definition: dict) -> None:
        import tokenizers

        if hasattr(tokenizers, "set_max_threads"):
            tokenizers.set_max_threads(1)
        self._module = tokenizers
        self.path = definition["peer_path"]
        self.variant = "mapped" if definition["byte_level"] else "plain"

    def construct(self):
        loaded = self._module.Tokenizer.from_file(self.path)
        return loaded.compile() if hasattr(loaded, "compile") else loaded

    @staticmethod
    def encoder(tokenizer):
        return lambda text: tokenizer.encode(text).ids


class Tiktoken:
    """A custom Encoding over the ranks made from the BPE file; its ids are ranks."""

    family = "tiktoken"

    def __init__(self, definition: dict) -> None:
        import tiktoken
        import tiktoken.load

        os.environ["TIKTOKEN_CACHE_DIR"] = ""
        self._module = tiktoken
        self.path = definition["tiktoken_path"]
        with open(definition["tiktoken_meta"], encoding="utf-8") as meta_file:
            meta = json.load(meta_file)
        self.pattern = meta["pattern"]
        self.rank_to_id = {int(r): i for r, i in meta["rank_to_id"].items()}
        self.variant = "raw" if definition["byte_level"] else "plain"

    def construct(self):
        ranks = self._module.load.load_tiktoken_bpe(self.path)
        return self._module.Encoding("bench", pat_str=self.pattern, mergeable_ranks=ranks,
                                     special_tokens={})

    @staticmethod
    def encoder(tokenizer):
        return tokenizer.encode_ordinary


class RuneforgePipeline:
    """runeforge.Tokenizer on a published file: its whole pipeline. One encode call runs on the
    calling thread; encode_batch spreads over every core by default."""

    family = "runeforge-pipeline"

    def __init__(self, definition: dict) -> None:
        import runeforge

        self._module = runeforge
        self.path = definition["path"]

    def construct(self):
        return self._module.Tokenizer.from_file(self.path)

    def threads(self, count: int | None) -> None:
        pass

    @staticmethod
    def encoder(tokenizer):
        return tokenizer.encode

    @staticmethod
    def batch_encoder(tokenizer):
        return tokenizer.encode_batch


class TokenizersPipeline:
    """The reference on the same published file, compiled (construction includes that step),
    with the file's padding and truncation switched off; its thread count is set per workload,
    since its encode splits a long text over its pool."""

    family = "tokenizers-pipeline"

    def __init__(self, definition: dict) -> None:
        import tokenizers

        self._module = tokenizers
        self.path = definition["path"]

    def construct(self):
        return self._module.Tokenizer.from_file(self.path).compile()

    def threads(self, count: int | None) -> None:
        self._module.set_max_threads(count)

    @staticmethod
    def encoder(tokenizer):
        return lambda text: tokenizer.encode(text, padding=None, truncation=None).ids

    @staticmethod
    def batch_encoder(tokenizer):
        return lambda texts: [e.ids for e in tokenizer.encode_batch(texts, padding=None, truncation=None)]


def adapter(family: str, definition: dict):
    return {"runeforge": Runeforge, "tokenizers": Tokenizers, "tiktoken": Tiktoken,
            "runeforge-pipeline": RuneforgePipeline, "tokenizers-pipeline": TokenizersPipeline}[family](definition)
