/*
 * Loads a Unigram vocabulary and splits text into the token ids of its best-scoring path.
 * decode_unigram checks the JSON, fills the tables indexed by id, then derives the unknown score,
 * the byte ids and the trie, so the entries must be read first. unigram_encode has fill_lattice
 * score the piece's byte offsets, follows the back links from the end, and emits ids in text
 * order, handing unknown runs to append_unknown_run. Encoding only reads the model; its working
 * state is in the caller's scratch, which is overwritten for each non-empty piece.
 */
#include "pipeline/models/unigram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "pipeline/models/model_fields.h"
#include "pipeline/models/oracle_number.h"
#include "trie-builder/trie_builder.h"
#include "walker/code_point.h"

namespace models {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;

// Marks three kinds of absence: a lattice node with no path yet, a byte without a token of its
// own, and no open unknown run.
constexpr std::uint32_t kUnreached = ~std::uint32_t{0};
constexpr double kUnknownPenalty = 10.0;

runeforge::ErrorChain missing_unk_id() {
  return runeforge::ErrorChain::from_message("Encountered an unknown token but `unk_id` is missing");
}

runeforge::Status read_entries(const JsonDocument& document, const JsonValue& vocab, Unigram& model) {
  model.ir.vocab.reserve(vocab.items.size());
  model.scores.reserve(vocab.items.size());
  model.token_ends.reserve(vocab.items.size());
  for (const JsonValue& entry : vocab.items) {
    if (entry.type != JsonType::Array || entry.items.size() != 2 || entry.items[0].type != JsonType::String ||
        entry.items[1].type != JsonType::Number) {
      return definition::value_error(document, entry, "a Unigram vocabulary entry must be [token, score]");
    }
    // Taken before the push, so the id is the entry's index in scores and token_ends. A repeated
    // token still uses up an index: with a listed twice, the map says 1, while ids 0 and 1 both
    // keep a score and a text.
    const std::uint32_t id = runeforge::narrow_index(model.scores.size(), std::uint32_t{1} << 31);
    model.ir.vocab.insert_or_assign(entry.items[0].text, id);
    // Passes the number's text, because read_score has to do the reference's conversion itself.
    model.scores.push_back(read_score(entry.items[1].text));
    model.token_bytes += entry.items[0].text;
    // Only ends are stored, as each token starts where the one before stops: ab then c gives abc
    // with ends 2 and 3.
    model.token_ends.push_back(runeforge::narrow_index(model.token_bytes.size()));
  }
  return runeforge::Status::success();
}

// Offers a path to `end` through a node [start, end) of `id`.
inline void offer(std::vector<LatticeNode>& nodes, std::size_t start, std::size_t end, double score,
                  std::uint32_t id) {
  LatticeNode& target = nodes[end];
  const double total = score + nodes[start].score;
  // The start is tested first because a fresh node's score of 0.0 would beat any negative total.
  // The strict comparison lets the earlier offer win a tie, so the order of calls matters.
  if (target.start == kUnreached || total > target.score) target = {total, static_cast<std::uint32_t>(start), id};
}

// The forward pass; an unknown character without unk_id fails where the
// reference fails, when its node would be taken.
runeforge::Status fill_lattice(const Unigram& model, std::string_view piece, std::vector<LatticeNode>& nodes) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  // One node per byte offset and one for the end; node 0 is the origin, with total 0.0. The piece
  // must hold whole UTF-8 characters, as start + char_length is used as an index here.
  nodes.assign(piece.size() + 1, LatticeNode{0.0, kUnreached, 0});
  for (std::size_t start = 0; start < piece.size();) {
    const std::size_t char_length = walker::utf8_sequence_length(bytes[start]);
    bool covers_char = false;
    std::uint32_t state = 0;
    for (std::size_t i = start; i < piece.size(); ++i) {
      const std::optional<std::uint32_t> next = trie_builder::transition(model.trie, state, bytes[i]);
      if (!next) break;
      state = *next;
      if (const std::optional<std::uint32_t> id = trie_builder::token_id(model.trie, state)) {
        offer(nodes, start, i + 1, model.scores[*id], *id);
        // Only a token of exactly this character counts; a longer one leaves the unknown node on
        // offer.
        covers_char |= i + 1 - start == char_length;
      }
    }
    if (!covers_char) {
      const std::size_t end = start + char_length;
      const double total = model.unk_score + nodes[start].score;
      // With a at -1, ab at -2 and no unk_id, the text ab succeeds: b is not covered, but its
      // unknown total of -13 loses to the -2 already at offset 2.
      if (nodes[end].start == kUnreached || total > nodes[end].score) {
        if (!model.unk_id) return missing_unk_id();
        offer(nodes, start, end, model.unk_score, *model.unk_id);
      }
    }
    start += char_length;
  }
  return runeforge::Status::success();
}

// The ids of one fused run of unknown nodes, `text`.
runeforge::Status append_unknown_run(const Unigram& model, std::string_view text, std::vector<std::uint32_t>& ids) {
  if (const std::optional<std::uint32_t> id = find_id(model.ir.vocab, text)) {
    ids.push_back(*id);
    return runeforge::Status::success();
  }
  if (model.byte_fallback) {
    // The whole run is checked before anything is pushed, so ids never receives a partly spelled
    // run. é needs both <0xC3> and <0xA9>.
    bool all = true;
    for (const char c : text) all &= model.byte_ids[static_cast<unsigned char>(c)] != kUnreached;
    if (all) {
      for (const char c : text) ids.push_back(model.byte_ids[static_cast<unsigned char>(c)]);
      return runeforge::Status::success();
    }
  }
  if (!model.unk_id) return missing_unk_id();
  ids.push_back(*model.unk_id);
  return runeforge::Status::success();
}

}  // namespace

runeforge::Result<Unigram> decode_unigram(const JsonDocument& document, const JsonValue& json) {
  RUNEFORGE_CHECK(refuse_unknown_keys(document, json, "a Unigram model", {"type", "vocab", "unk_id", "byte_fallback"}));
  const JsonValue* vocab = present_member(json, "vocab");
  if (!vocab || vocab->type != JsonType::Array) {
    return definition::value_error(document, vocab ? *vocab : json,
                                   "a Unigram model needs a `vocab` array of [token, score] pairs");
  }
  Unigram model;
  RUNEFORGE_CHECK(read_entries(document, *vocab, model));
  if (const JsonValue* unk = present_member(json, "unk_id")) {
    RUNEFORGE_TRY(const std::uint32_t unk_id, read_u32(document, *unk, "`unk_id`"));
    if (unk_id >= model.scores.size()) {
      return definition::value_error(document, *unk, "`unk_id` is past the end of the vocabulary");
    }
    model.unk_id = unk_id;
  }
  RUNEFORGE_TRY(model.byte_fallback, read_flag(document, json, "byte_fallback", false));
  // An empty vocabulary leaves this infinite, but then no unk_id passes the range check above, so
  // the score never reaches a node.
  double min_score = std::numeric_limits<double>::infinity();
  for (const double score : model.scores) min_score = score < min_score ? score : min_score;
  // Lowest scores of -1 and -5.5 give -15.5.
  model.unk_score = min_score - kUnknownPenalty;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char name[8];
    // The hex digits are two and upper-case: byte 10 is <0x0A>, six characters plus the
    // terminator.
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    model.byte_ids[byte] = find_id(model.ir.vocab, name).value_or(kUnreached);
  }
  model.ir.kind = vocab_ir::ModelKind::WordPiece;  // ids alone in the trie: the scores stay 64-bit here
  model.trie = trie_builder::build(model.ir);
  return model;
}

runeforge::Status unigram_encode(const Unigram& model, std::string_view piece, UnigramScratch& scratch,
                                 std::vector<std::uint32_t>& ids) {
  if (piece.empty()) return runeforge::Status::success();
  RUNEFORGE_CHECK(fill_lattice(model, piece, scratch.nodes));
  const std::vector<LatticeNode>& nodes = scratch.nodes;
  scratch.path.clear();
  // Each start lies below its end, so the walk reaches 0.
  for (std::size_t end = piece.size(); end > 0; end = nodes[end].start) scratch.path.push_back(static_cast<std::uint32_t>(end));
  std::size_t run_start = kUnreached;  // start of the unknown run being fused
  std::size_t run_end = 0;
  // Read backwards to get text order. For abc with only a known, path is 3, 2, 1: a's id is
  // pushed, then the run grows from 1 to 3 and goes out as bc.
  for (std::size_t k = scratch.path.size(); k-- > 0;) {
    const std::uint32_t end = scratch.path[k];
    const LatticeNode& node = nodes[end];
    if (model.unk_id && node.id == *model.unk_id) {
      if (run_start == kUnreached) run_start = node.start;
      run_end = end;
      continue;
    }
    // The run has to go out before this node's id to keep text order.
    if (run_start != kUnreached) {
      RUNEFORGE_CHECK(append_unknown_run(model, piece.substr(run_start, run_end - run_start), ids));
      run_start = kUnreached;
    }
    ids.push_back(node.id);
  }
  // A run that reaches the end of the piece has no known node after it to close it.
  if (run_start != kUnreached) RUNEFORGE_CHECK(append_unknown_run(model, piece.substr(run_start, run_end - run_start), ids));
  return runeforge::Status::success();
}

std::optional<std::uint32_t> unigram_token_to_id(const Unigram& model, std::string_view token) {
  return find_id(model.ir.vocab, token);
}

std::optional<std::string_view> unigram_id_to_token(const Unigram& model, std::uint32_t id) {
  if (id >= model.token_ends.size()) return std::nullopt;
  const std::uint32_t start = id == 0 ? 0 : model.token_ends[id - 1];
  // The view points into the model's own bytes, so it is valid only while the model lives
  // unchanged.
  return std::string_view(model.token_bytes).substr(start, model.token_ends[id] - start);
}

}  // namespace models
