// The pipeline's BPE model, built and run as the reference tokenizer builds
// and runs it.
//
// Symbols are vocabulary ids: every merge names two entries and its join
// (the left token followed by the right one less the continuing-subword
// prefix) must be an entry too, or the file is refused. A piece becomes one
// atom per character (per byte in a byte-level model, where each byte is
// one character of the byte alphabet), then merges by least rank, leftmost
// first (bpe_merge.h). An atom outside the vocabulary becomes its bytes'
// `<0xNN>` tokens (byte_fallback), else the unknown token (one for a whole
// run of them with fuse_unk), else nothing at all: it is dropped, and its
// neighbours become adjacent.
//
// Byte-level vocabularies are keyed as the reference keys them, by their
// raw bytes: an entry written with characters outside the alphabet (an
// added-token string such as "<｜end｜>") stands for those characters' own
// UTF-8 bytes. Here every key is kept spelled in the alphabet
// (canonical_spelling), which names the same raw bytes. Pieces arrive raw,
// so that the word cache in front of the model is keyed by the raw piece
// and a hit (most pieces) spells nothing; a missed piece becomes its atoms
// byte by byte, and is spelled only where affixes or ignore_merges look
// its characters up. Two entries that name the same bytes (gpt-neox writes
// its runs of spaces both ways) leave the reference's choice to its hash
// order, which changes from run to run; here the entry written in the
// alphabet is kept, one of its outcomes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "pipeline/models/bpe_merge.h"
#include "pipeline/models/model_fields.h"
#include "vocab-ir/seeded_hash.h"
#include "walker/u64_map.h"

namespace models {

inline constexpr std::uint32_t kNoSymbol = ~std::uint32_t{0};

struct Bpe {
  vocab_ir::StringMap<std::uint32_t> tokens;  // key (byte-level: canonical spelling) -> id
  std::string spellings;                      // every file entry's key, back to back, for id_to_token
  std::vector<std::uint32_t> spelling_ends;   // per file entry: where its key ends in `spellings`
  IdIndex entry_of_id;                        // id -> file entry
  std::size_t token_count = 0;                // the file's vocabulary entries
  MergeTable merges;
  std::vector<std::uint32_t> flat_atoms;      // symbol per code point below kFlatAtoms, kNoSymbol if none
  walker::U64Map<std::uint32_t> other_atoms;  // code points from kFlatAtoms up
  std::array<std::uint32_t, 256> byte_atoms{};  // byte-level: each raw byte's atom (its spelling's), or kNoSymbol
  std::optional<std::array<std::uint32_t, 256>> byte_fallback;
  std::uint32_t unk = kNoSymbol;
  bool fuse_unk = false;
  bool ignore_merges = false;  // a piece equal to an entry is that entry alone, unmerged
  std::string prefix;  // continuing_subword_prefix, in the keys' spelling
  std::string suffix;  // end_of_word_suffix, likewise
  bool byte_level = false;  // atoms are bytes: a raw piece is spelled in the byte alphabet, then looked up
};

inline constexpr char32_t kFlatAtoms = 0x800;

struct BpeScratch {
  std::vector<std::uint32_t> symbols;
  MergeScratch merge;
  std::string spelled;    // a raw piece spelled in the byte alphabet
  std::string decorated;  // an atom with its affixes
};

// Decodes and compiles a BPE `model` object. `byte_level_pre_tokenizer`:
// the file's pre-tokenizer has a ByteLevel member (the older layout's way
// of saying `"byte_level": true`), which makes the model byte-level too.
runeforge::Result<Bpe> decode_bpe(const definition::JsonDocument& document, const definition::JsonValue& model,
                                  bool byte_level_pre_tokenizer);

// Appends the ids of `piece` (valid UTF-8, raw: a byte-level model spells
// it itself) to `ids`. Never fails: every atom has an id or is dropped.
void bpe_encode(const Bpe& model, std::string_view piece, BpeScratch& scratch, std::vector<std::uint32_t>& ids);

// bpe_encode of a piece already spelled as the model's keys are (in the
// byte alphabet for a byte-level model, as is for any other).
void bpe_encode_key(const Bpe& model, std::string_view key, BpeScratch& scratch, std::vector<std::uint32_t>& ids);

std::optional<std::uint32_t> bpe_token_to_id(const Bpe& model, std::string_view token);
std::optional<std::string_view> bpe_id_to_token(const Bpe& model, std::uint32_t id);

}  // namespace models
