// WordPiece: greedy longest match over the trie, later pieces behind the
// continuing-subword prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "trie-builder/double_array_trie.h"

namespace walker {

// Appends the ids of `word` (non-empty, no whitespace) to `out`. An
// uncoverable word becomes `unk_id` alone, or fails with
// "word `{}` contains out-of-vocabulary subwords and no UNK token is specified".
runeforge::Status wordpiece_encode(std::string_view word, const trie_builder::DoubleArrayTrie& trie,
                                   std::optional<std::uint32_t> unk_id, std::vector<std::uint32_t>& out);

}  // namespace walker
