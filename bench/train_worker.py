"""Trains one definition file with the tokenizers trainers (run in a worker process).

Usage: train_worker.py KIND VOCAB_SIZE OUT_PATH TEXT_FILE...
The files get a whitespace split and no normalizer, so their alphabet is the
raw text's and every engine sees the same words.
"""

import sys

from tokenizers import Tokenizer, models, pre_tokenizers, trainers


def make(kind: str, vocab_size: int) -> tuple[Tokenizer, object]:
    if kind == "WordPiece":
        model = models.WordPiece(unk_token="[UNK]")
        trainer = trainers.WordPieceTrainer(vocab_size=vocab_size, special_tokens=["[UNK]"],
                                            show_progress=False)
    elif kind == "BPE":
        model = models.BPE()
        trainer = trainers.BpeTrainer(vocab_size=vocab_size, show_progress=False)
    else:
        model = models.Unigram()
        trainer = trainers.UnigramTrainer(vocab_size=vocab_size, unk_token="<unk>",
                                          special_tokens=["<unk>"], show_progress=False)
    tokenizer = Tokenizer(model)
    tokenizer.pre_tokenizer = pre_tokenizers.WhitespaceSplit()
    return tokenizer, trainer


def main() -> None:
    kind, vocab_size, out_path, *texts = sys.argv[1:]
    tokenizer, trainer = make(kind, int(vocab_size))
    tokenizer.train(texts, trainer)
    tokenizer.save(out_path)


if __name__ == "__main__":
    main()
