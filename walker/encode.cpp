// The encode driver: the model kind is read once, then every word of the
// text goes to that kind's encoder, all ids landing in one vector.
#include "walker/encode.h"

#include <string_view>

#include "walker/bpe_encoder.h"
#include "walker/unigram_encoder.h"
#include "walker/whitespace.h"
#include "walker/word_cache.h"
#include "walker/wordpiece_encoder.h"

namespace walker {
namespace {

// A word's fixed cost (its cache lookup and the encoder's call), in the trie
// steps that runeforge::Interrupt counts; its bytes count one each on top.
constexpr std::size_t kWordUnits = 8;

// Below this many bytes a text is encoded word by word without the cache:
// a line of a dozen words rarely repeats one, and hashing every word and
// making the table cost more than the few repeats save.
constexpr std::size_t kCachedTextBytes = 256;

// Runs `encode_word(word)` (appending the word's ids to `ids`) on the first
// occurrence of each word of `text` only; a later occurrence gets a copy of
// the ids of the first one (see word_cache.h). A short text skips the cache.
// Every word is charged to `interrupt` first.
template <class EncodeWord>
runeforge::Status encode_new_words(std::string_view text, std::vector<std::uint32_t>& ids,
                                   runeforge::Interrupt* interrupt, EncodeWord&& encode_word) {
  runeforge::WorkTally tally(interrupt);
  if (text.size() < kCachedTextBytes) {
    return for_each_word(text, [&](std::string_view word) -> runeforge::Status {
      if (tally.add(word.size() + kWordUnits)) return runeforge::interrupted_error();
      return encode_word(word);
    });
  }
  WordCache cache(text);
  return for_each_word(text, [&](std::string_view word) -> runeforge::Status {
    if (tally.add(word.size() + kWordUnits)) return runeforge::interrupted_error();
    WordSlot& slot = cache.slot_for(word);
    if (slot.word_size != 0) {
      if (slot.id_count == 1) {
        ids.push_back(slot.ids);
      } else {
        // Appended one by one: a resize would zero the new ids first, in a
        // call, and the copy would be another call, for two or three ids.
        // push_back of one of the vector's own elements is safe even when it
        // moves them.
        for (std::uint32_t k = 0; k < slot.id_count; ++k) ids.push_back(ids[slot.ids + k]);
      }
      return runeforge::Status::success();
    }
    const std::size_t begin = ids.size();
    RUNEFORGE_CHECK(encode_word(word));
    if (word.data() + word.size() != text.data() + text.size()) cache.record(slot, word, ids, begin);
    return runeforge::Status::success();
  });
}

runeforge::Status encode_words(const Tokenizer& tokenizer, std::string_view text, std::vector<std::uint32_t>& ids,
                               runeforge::Interrupt* interrupt) {
  const vocab_ir::VocabIr& ir = tokenizer.ir;
  if (ir.kind == vocab_ir::ModelKind::Bpe) {
    BpeScratch scratch;
    scratch.interrupt = interrupt;
    return encode_new_words(text, ids, interrupt, [&](std::string_view word) {
      return bpe_encode_word(word, ir.vocab, tokenizer.bpe, scratch, ids);
    });
  }
  if (ir.kind == vocab_ir::ModelKind::WordPiece) {
    const WordPieceCall call{tokenizer.unk_id, tokenizer.after_prefix, interrupt};
    return encode_new_words(text, ids, interrupt, [&](std::string_view word) {
      return wordpiece_encode_prepared(word, tokenizer.trie, call, ids);
    });
  }
  UnigramScratch scratch;
  scratch.interrupt = interrupt;
  return encode_new_words(text, ids, interrupt, [&](std::string_view word) {
    return unigram_encode(word, tokenizer.trie, tokenizer.unk_id, scratch, ids);
  });
}

}  // namespace

runeforge::Result<std::vector<std::uint32_t>> encode(const Tokenizer& tokenizer, std::string_view text,
                                                     runeforge::Interrupt* interrupt) {
  // Texts give about one id per three to five bytes: reserving that once spares
  // a short text the reallocations of growing from empty, which cost it more
  // than its encoding; a text of more ids still grows as usual.
  std::vector<std::uint32_t> ids;
  ids.reserve(text.size() / 3 + 8);
  runeforge::Status status = encode_words(tokenizer, text, ids, interrupt);
  if (!status) return std::move(status).error();
  return ids;
}

}  // namespace walker
