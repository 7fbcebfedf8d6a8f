// Arbitrary bytes through the whole construction path after the file read:
// the reader's UTF-8 check (against an independent one), decode, build the
// IR, build the trie and the BPE model. Errors are fine; crashes, leaks and
// sanitizer reports are not. Every token of a built IR must be found in its
// trie with its own id and score, under the right prefix.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_utf8.h"
#include "trie-builder/double_array_trie.h"
#include "vocab-ir/hf_json.h"
#include "vocab-ir/utf8.h"
#include "vocab-ir/vocab_ir.h"
#include "walker/tokenizer.h"

namespace {

// The state that spells `token` from the root, or nothing.
std::optional<std::uint32_t> walk(const trie_builder::DoubleArrayTrie& trie, std::string_view token) {
  std::uint32_t state = 0;
  for (const char c : token) {
    const auto next = trie_builder::transition(trie, state, static_cast<std::uint8_t>(c));
    if (!next) return std::nullopt;
    state = *next;
  }
  return state;
}

// Every token (the empty one at the root) is found with its own id; a
// Unigram token carries the score of its last entry, or none without one.
void check_trie(const vocab_ir::VocabIr& ir, const trie_builder::DoubleArrayTrie& trie) {
  FUZZ_CHECK(trie.prefix == ir.continuing_subword_prefix.value_or("##"));
  vocab_ir::StringMap<float> last_scores;
  for (const auto& [token, score] : ir.scores) last_scores.insert_or_assign(token, score);
  for (const auto& [token, id] : ir.vocab) {
    const auto state = walk(trie, token);
    FUZZ_CHECK(state.has_value());
    FUZZ_CHECK(trie_builder::token_id(trie, *state) == id);
    if (ir.kind != vocab_ir::ModelKind::Unigram) continue;
    const auto found = last_scores.find(token);
    const std::optional<float> score = found == last_scores.end() ? std::nullopt : std::optional(found->second);
    FUZZ_CHECK(trie.scores[*state] == score);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid_utf8 = !vocab_ir::find_invalid_utf8(text).has_value();
  FUZZ_CHECK(valid_utf8 == fuzz::is_valid_utf8(text));
  if (!valid_utf8) return 0;  // the file reader refuses such files
  auto json = vocab_ir::parse_tokenizer_json(text);
  if (!json) {
    FUZZ_CHECK(json.error().render() == "parse tokenizers.json");
    return 0;
  }
  auto ir = vocab_ir::build_vocab_ir(std::move(json.value().model));
  if (!ir) return 0;
  const walker::Tokenizer tokenizer = walker::compile_tokenizer(std::move(ir.value()));
  check_trie(tokenizer.ir, tokenizer.trie);
  return 0;
}
