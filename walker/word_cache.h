// WordCache: the ids of the words already encoded earlier in one encode
// call, so that a repeated word costs a hash, a probe and a copy instead of a
// run of its encoder.
//
// Text repeats words heavily (in 64 KiB of English prose three words in
// four occurred earlier in it), and each word encoder is a pure function of
// the word and the read-only tokenizer, so a repeat's ids are those of its
// first occurrence. It pays for every kind: a repeat costs a fraction of
// the instructions of encoding the word again.
//
// The cache owns no bytes: a key is the word's slice of the call's text, a
// value the span of the call's output where the ids of its first occurrence
// already lie, or for a word of one id (most words) that id itself, so that
// a repeat of it reads no line of the output, which a long text's table
// and output, far beyond the caches, would each cost a miss. It lives on the stack of one call and is
// dropped with it: the tokenizer is never written, and calls on several
// threads share nothing. Only words that encoded successfully are recorded;
// the first failure ends the call anyway.
//
// Open addressing (vocab-ir/open_addressing.h), at most half full. A slot keeps
// 32 bits of the word's hash, which both place it and filter out other words
// before any byte is compared, so growing needs no rehash of the bytes. The
// last word of a text is not recorded, since nothing can repeat it. Memory
// is bounded: once kMaxWords words are recorded the cache only answers (the
// frequent words of a text come early), so a long text of ever new words
// costs at most two megabytes beside its output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vocab-ir/bytes.h"
#include "vocab-ir/open_addressing.h"
#include "vocab-ir/seeded_hash.h"

namespace walker {

// One recorded word. Figures are kept small so that four slots share a
// cache line; a word whose figures do not fit is simply not recorded.
struct WordSlot {
  std::uint32_t word_offset = 0;  // the word is text[word_offset, word_offset + word_size)
  std::uint32_t tag = 0;          // high half of the word's hash
  std::uint32_t ids = 0;          // id_count 1: its id; else its ids are out[ids, ids + id_count)
  std::uint16_t word_size = 0;    // 0 while the slot is empty (words are never empty)
  std::uint16_t id_count = 0;
};

class WordCache {
 public:
  static constexpr std::size_t kMaxWords = std::size_t{1} << 16;

  // A cache for the words of `text`, which outlives it. The table is made
  // at the first record(), so a call of one word allocates nothing.
  explicit WordCache(std::string_view text) : text_(text) {}

  // The slot of `word` (a slice of the text): filled (word_size != 0) when
  // it was recorded earlier in this call, else an empty slot to hand to
  // record(). Inlined by force: called for every word of a long text, it
  // otherwise stays a call that spills the caller's registers each time.
  [[gnu::always_inline]] WordSlot& slot_for(std::string_view word) {
    const auto tag = static_cast<std::uint32_t>(vocab_ir::hash_bytes(word, seed_) >> 32);
    if (slots_.empty()) {
      spare_.tag = tag;
      return spare_;
    }
    WordSlot& slot = slots_[vocab_ir::open_addressing::probe(
        slots_.data(), slots_.size() - 1, tag, [&](const WordSlot& candidate) {
          return is_empty(candidate) ||
                 (candidate.tag == tag && candidate.word_size == word.size() &&
                  vocab_ir::same_bytes(text_.data() + candidate.word_offset, word.data(), word.size()));
        })];
    if (is_empty(slot)) slot.tag = tag;  // kept for record(); an empty slot's tag is never read
    return slot;
  }

  // Records that the ids of `word` are out[begin, out.size()) (at least
  // one). `slot` is the empty slot that slot_for(word) just returned, with
  // no record() in between. Does nothing once the cache is full or when a
  // figure does not fit its field.
  void record(WordSlot& slot, std::string_view word, const std::vector<std::uint32_t>& out, std::size_t begin) {
    const auto offset = static_cast<std::size_t>(word.data() - text_.data());
    const std::size_t count = out.size() - begin;
    if (words_ == kMaxWords || word.size() > UINT16_MAX || count > UINT16_MAX || offset > UINT32_MAX ||
        begin > UINT32_MAX) {
      return;
    }
    WordSlot& target = slots_.empty() ? first_slot(slot.tag) : slot;
    target.word_offset = static_cast<std::uint32_t>(offset);
    target.ids = count == 1 ? out[begin] : static_cast<std::uint32_t>(begin);
    target.word_size = static_cast<std::uint16_t>(word.size());
    target.id_count = static_cast<std::uint16_t>(count);
    if (!vocab_ir::open_addressing::fits(++words_, slots_.size(), kLoad)) grow();
  }

 private:
  static constexpr std::size_t kInitialSlots = 64;
  static constexpr std::size_t kTextBytesPerSlot = 32;
  static constexpr vocab_ir::open_addressing::Load kLoad = {1, 2};

  static bool is_empty(const WordSlot& slot) { return slot.word_size == 0; }

  // Makes the table and returns the empty slot for a first word of `tag`.
  // The table starts at one slot per kTextBytesPerSlot bytes of the text
  // (from kInitialSlots up to what kMaxWords words take): prose brings a new
  // word every 7-20 bytes in its first kilobytes and every 36-97 bytes over a
  // megabyte, so that size is seldom above the one the table grows to, and a
  // long text skips the first grows, each a pass over the table that misses
  // the caches once the table outgrows them.
  WordSlot& first_slot(std::uint32_t tag) {
    const std::size_t start = std::min(
        vocab_ir::open_addressing::capacity_for(text_.size() / kTextBytesPerSlot, {1, 1}, kInitialSlots),
        vocab_ir::open_addressing::capacity_for(kMaxWords, kLoad));
    slots_.resize(start);
    WordSlot& slot = slots_[tag & (start - 1)];
    slot.tag = tag;
    return slot;
  }

  void grow() {
    std::vector<WordSlot> old(slots_.size() * 2);
    old.swap(slots_);
    vocab_ir::open_addressing::move_slots(std::span<const WordSlot>(old), slots_.data(), slots_.size() - 1, is_empty,
                                          [](const WordSlot& slot) { return std::size_t{slot.tag}; });
  }

  std::string_view text_;
  std::vector<WordSlot> slots_;  // empty until the first record()
  WordSlot spare_;               // what slot_for() hands out while there is no table
  std::size_t words_ = 0;
  std::uint64_t seed_ = vocab_ir::process_seed();
};

}  // namespace walker
