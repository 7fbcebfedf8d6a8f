#include "pipeline/tokenizer/encode_driver.h"

#include <algorithm>
#include <span>

#include "pipeline/models/encode_pieces.h"
#include "pipeline/tokenizer/added_token_search.h"

namespace tokenizer {
namespace {

bool stopped(const std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed); }

// Stage 3 for one stretch. The pieces go to the model in blocks, with
// `stop` read between them; their buffer gets the padding the model's
// probes read past a piece. Out of line: it runs once per stretch, and
// inlined into both loops above it, it only made them larger.
[[gnu::noinline]] runeforge::Status encode_stretch(const Tokenizer& tokenizer, std::string_view stretch,
                                                   bool opens_sequence, Scratch& scratch,
                                                   const std::atomic<bool>& stop, std::vector<std::uint32_t>& out) {
  constexpr std::size_t kBlock = 512;
  pre_tokenizers::Pieces& pieces = scratch.pieces;
  pieces.bytes.clear();
  pieces.ends.clear();
  RUNEFORGE_CHECK(pre_tokenizers::pre_tokenize(tokenizer.pre_tokenizer, stretch, opens_sequence, pieces, &stop));
  if (stopped(stop)) return interrupted();  // the pieces may be partial
  pieces.bytes.append(models::kPiecePadding, '\0');
  const std::span<const std::uint32_t> ends = pieces.ends;
  std::uint32_t begin = 0;
  for (std::size_t first = 0; first < ends.size(); first += kBlock) {
    if (stopped(stop)) return interrupted();
    const std::span<const std::uint32_t> block = ends.subspan(first, std::min(kBlock, ends.size() - first));
    RUNEFORGE_CHECK(models::encode_pieces(tokenizer.model, pieces.bytes, begin, block, scratch.model, out));
    begin = block.back();
  }
  return runeforge::Status::success();
}

// Stage 2 and 3 for one stretch of raw text.
runeforge::Status encode_raw_stretch(const Tokenizer& tokenizer, std::string_view raw, bool opens_sequence,
                                     bool encode_special_tokens, Scratch& scratch, const std::atomic<bool>& stop,
                                     std::vector<std::uint32_t>& out) {
  std::string_view text = raw;
  if (tokenizer.normalizer) {
    scratch.normalized.clear();
    RUNEFORGE_CHECK(normalizers::normalize(*tokenizer.normalizer, raw, scratch.normalized, &stop));
    if (stopped(stop)) return interrupted();  // the normal form may be partial
    text = scratch.normalized;
  }
  const bool has_normalized_tokens = !tokenizer.added.normalized_matcher.empty;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (stopped(stop)) return interrupted();
    const auto match = has_normalized_tokens
                           ? find_added_token_in(tokenizer.added, text, offset, true, encode_special_tokens)
                           : std::optional<TokenMatch>();
    const std::size_t stretch_end = match ? match->start : text.size();
    if (stretch_end > offset) {
      RUNEFORGE_CHECK(encode_stretch(tokenizer, text.substr(offset, stretch_end - offset),
                                     opens_sequence && offset == 0, scratch, stop, out));
    }
    if (!match) break;
    out.push_back(match->value);
    offset = match->end;
  }
  return runeforge::Status::success();
}

}  // namespace

runeforge::Status encode_sequence(const Tokenizer& tokenizer, std::string_view text, bool encode_special_tokens,
                                  Scratch& scratch, const std::atomic<bool>& stop, std::vector<std::uint32_t>& out) {
  const bool has_raw_tokens = !tokenizer.added.raw_matcher.empty;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (stopped(stop)) return interrupted();
    const auto match = has_raw_tokens
                           ? find_added_token_in(tokenizer.added, text, offset, false, encode_special_tokens)
                           : std::optional<TokenMatch>();
    const std::size_t stretch_end = match ? match->start : text.size();
    if (stretch_end > offset) {
      RUNEFORGE_CHECK(encode_raw_stretch(tokenizer, text.substr(offset, stretch_end - offset), offset == 0,
                                         encode_special_tokens, scratch, stop, out));
    }
    if (!match) break;
    out.push_back(match->value);
    offset = match->end;
  }
  return runeforge::Status::success();
}

runeforge::Status encode_with(const Tokenizer& tokenizer, std::string_view text, const std::string_view* pair,
                              EncodeOptions options, Scratch& scratch, const std::atomic<bool>& stop,
                              std::vector<std::uint32_t>& ids) {
  // A single sequence is written in place between the template's ids, as
  // post_process would lay it out, without a copy. The template's ids (one
  // or two) are pushed one by one: a range insert costs a short line more.
  if (pair == nullptr) {
    const bool wrapped = options.add_special_tokens && tokenizer.post_processor;
    if (wrapped) {
      for (const std::uint32_t id : tokenizer.post_processor->single.prefix) ids.push_back(id);
    }
    RUNEFORGE_CHECK(encode_sequence(tokenizer, text, options.encode_special_tokens, scratch, stop, ids));
    if (wrapped) {
      for (const std::uint32_t id : tokenizer.post_processor->single.suffix) ids.push_back(id);
    }
    return runeforge::Status::success();
  }
  scratch.first.clear();
  scratch.second.clear();
  RUNEFORGE_CHECK(encode_sequence(tokenizer, text, options.encode_special_tokens, scratch, stop, scratch.first));
  RUNEFORGE_CHECK(encode_sequence(tokenizer, *pair, options.encode_special_tokens, scratch, stop, scratch.second));
  if (!tokenizer.post_processor) {
    ids.insert(ids.end(), scratch.first.begin(), scratch.first.end());
    ids.insert(ids.end(), scratch.second.begin(), scratch.second.end());
    return runeforge::Status::success();
  }
  post_processors::post_process(*tokenizer.post_processor, scratch.first, &scratch.second, options.add_special_tokens,
                                ids);
  return runeforge::Status::success();
}

}  // namespace tokenizer
