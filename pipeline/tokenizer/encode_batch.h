// Many texts over many threads.
//
// The texts are cut into blocks of consecutive texts that the threads take
// in order from one atomic counter, so a thread that drew long texts does
// not hold the others up. Each thread appends the ids of its blocks to a
// buffer of its own (with its own scratch), noting where each text ends;
// at the end every block is copied into its place in the one flat result.
// Threads are plain pthreads so that a thread the system refuses is an
// ordinary shortfall (the calling thread always works too), not an
// exception.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/tokenizer/assembled.h"

namespace tokenizer {

// encode_batch and encode_pair_batch of tokenizer.h; `pairs` is empty when
// no text has a pair, else has an entry per text.
runeforge::Status encode_texts(const Tokenizer& tokenizer, std::span<const std::string_view> texts,
                               std::span<const std::optional<std::string_view>> pairs, EncodeOptions options,
                               unsigned threads, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids,
                               std::vector<std::size_t>& offsets);

}  // namespace tokenizer
