/*
 * Compiles a JSON BPE model into lookup tables, then uses them to turn pieces of text into
 * vocabulary ids. Decoding checks the fields, resolves merges, atoms, the unknown token and byte
 * fallback against the vocabulary as the file writes it, and re-keys that vocabulary last, so its
 * steps depend on their order. Encoding looks up one symbol per character or byte, passes it
 * through a Sink that settles what unknown atoms leave behind, merges the symbols by rank and
 * appends the result to the caller's ids. Encoding only reads the model; what changes lives in the
 * caller's BpeScratch, so concurrent calls need a scratch each.
 */
#include "pipeline/models/bpe.h"

#include <cstdio>
#include <utility>

#include "pipeline/byte-alphabet/byte_alphabet.h"
#include "pipeline/models/model_fields.h"
#include "pipeline/models/oracle_number.h"
#include "walker/code_point.h"

namespace models {
namespace {

using definition::JsonDocument;
using definition::JsonType;
using definition::JsonValue;
using Vocab = vocab_ir::StringMap<std::uint32_t>;

// Ids from 2^31 up are refused: the reference keeps a flag in that bit.
constexpr std::uint32_t kIdLimit = std::uint32_t{1} << 31;
// The reference's bound on prefix + one character + suffix.
constexpr std::size_t kAffixRoom = 64;

runeforge::ErrorChain model_error(const JsonDocument& document, const JsonValue& value, std::string message) {
  return definition::value_error(document, value, message);
}

// The key of file entry `entry`, as index_tokens spelled it.
std::string_view bpe_spelling(const Bpe& model, std::uint32_t entry) {
  // Only end offsets are stored, so an entry starts where the one before it ends. With keys "a"
  // and "bc" the ends are 1 and 3, and entry 1 is the two bytes from offset 1. The returned view
  // borrows from the model's spellings.
  const std::uint32_t start = entry == 0 ? 0 : model.spelling_ends[entry - 1];
  return std::string_view(model.spellings).substr(start, model.spelling_ends[entry] - start);
}

// The length announced by the first byte must be the whole length: "é" is C3 A9, announced as 2
// and 2 bytes long. The empty test comes first because text[0] is read next.
bool is_one_code_point(std::string_view text) {
  return !text.empty() && walker::utf8_sequence_length(static_cast<unsigned char>(text[0])) == text.size();
}

// ---- decoding ----

struct MergeText {
  std::string_view left;
  std::string_view right;
};

// One item of `merges`: "left right" (exactly one space) or ["left", "right"].
// A string starting "#version" is a merges.txt header, which the reference
// drops before numbering the ranks: nothing.
runeforge::Result<std::optional<MergeText>> merge_text(const JsonDocument& document, const JsonValue& item) {
  if (item.type == JsonType::String) {
    const std::string_view text = item.text;
    // This has to come before the count of spaces: a header such as "#version: 0.2" holds exactly
    // one space and would pass for a merge. Only the string form is tested, so an array whose left
    // token starts this way remains a rule.
    if (text.starts_with("#version")) return std::optional<MergeText>();
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || text.find(' ', space + 1) != std::string_view::npos) {
      return model_error(document, item, "a merge written as a string must be two tokens separated by one space");
    }
    return std::optional<MergeText>(MergeText{text.substr(0, space), text.substr(space + 1)});
  }
  // The array form is not split, so its tokens may themselves contain spaces, which the string
  // form cannot express.
  if (item.type == JsonType::Array && item.items.size() == 2 && item.items[0].type == JsonType::String &&
      item.items[1].type == JsonType::String) {
    return std::optional<MergeText>(MergeText{item.items[0].text, item.items[1].text});
  }
  return model_error(document, item, "a merge must be a string \"left right\" or an array of two strings");
}

// Each rule's parts and join resolved against the vocabulary, as the
// reference resolves them; the join drops the continuing-subword prefix of
// the right part. A pair listed twice keeps its later rank.
runeforge::Result<MergeTable> decode_merges(const JsonDocument& document, const JsonValue& model, const Vocab& vocab,
                                            std::string_view prefix) {
  const JsonValue* merges = present_member(model, "merges");
  if (!merges || merges->type != JsonType::Array) {
    return model_error(document, merges ? *merges : model, "a BPE model needs a `merges` array");
  }
  // The item count is an upper bound on the rules, since headers and repeated pairs add none.
  MergeTable table(merges->items.size());
  std::uint32_t rank = 0;
  std::string joined;
  for (const JsonValue& item : merges->items) {
    RUNEFORGE_TRY(const std::optional<MergeText> text, merge_text(document, item));
    // Skipping before the increment below keeps the ranks dense: with a header first, the first
    // real merge still has rank 0.
    if (!text) continue;
    const auto missing = [&](std::string_view token) {
      return model_error(document, item, "merge token `" + std::string(token) + "` is not in the vocabulary");
    };
    const std::optional<std::uint32_t> left = find_id(vocab, text->left);
    if (!left) return missing(text->left);
    const std::optional<std::uint32_t> right = find_id(vocab, text->right);
    if (!right) return missing(text->right);
    // Besides refusing the file, this guards the substr below, which throws when the prefix is
    // longer than the right token. An empty prefix passes for every token.
    if (!text->right.starts_with(prefix)) {
      return model_error(document, item, "merge token `" + std::string(text->right) +
                                             "` does not start with the continuing subword prefix `" +
                                             std::string(prefix) + "`");
    }
    // With prefix "##", "un" and "##able" join to "unable", while "##a" and "##b" join to "##ab":
    // the left part keeps its own prefix.
    joined.assign(text->left).append(text->right.substr(prefix.size()));
    const std::optional<std::uint32_t> product = find_id(vocab, joined);
    if (!product) return missing(joined);
    table.insert_or_assign(*left, *right, MergeStep{rank, *product});
    // A repeated pair uses up a rank as well. For the rules A, B, A the table ends with B at rank
    // 1 and A at rank 2, and rank 0 names nothing, so one rank still names one pair.
    ++rank;
  }
  return table;
}

runeforge::Status check_dropout(const JsonDocument& document, const JsonValue& model) {
  const JsonValue* dropout = present_member(model, "dropout");
  if (!dropout) return runeforge::Status::success();
  if (dropout->type != JsonType::Number) {
    return model_error(document, *dropout, "`dropout` must be a number or null");
  }
  // The comparison is on the value, not the text, so 0 and 0.0 both pass and 0.1 is refused.
  if (read_number_once(dropout->text) != 0.0) {
    return model_error(document, *dropout,
                       "BPE dropout other than 0 draws merges at random, which this tokenizer does not do");
  }
  return runeforge::Status::success();
}

// Stores into the array or the map by the same limit that atom_symbol reads with; the two must
// change together. The array is indexed without a check, so index_atoms sizes it first.
void set_atom(Bpe& model, char32_t cp, std::uint32_t id) {
  if (cp < kFlatAtoms) {
    model.flat_atoms[cp] = id;
  } else {
    model.other_atoms.insert_or_assign(cp, id);
  }
}

// The vocabulary's one-character entries as atoms. A byte-level model's
// atoms are the 256 characters of the alphabet alone.
void index_atoms(Bpe& model, const Vocab& vocab) {
  // Filling with kNoSymbol both gives set_atom its slots and marks code points without an entry.
  // The 0x800 slots cover every character that UTF-8 writes in one or two bytes.
  model.flat_atoms.assign(kFlatAtoms, kNoSymbol);
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    if (!is_one_code_point(token)) continue;
    const char32_t cp = walker::decode_code_point(token.data()).value;
    // In a byte-level model an entry such as "｜" stands for several raw bytes, so it must not
    // become the atom of a single one.
    if (model.byte_level && !byte_alphabet::spelled_byte(cp)) continue;
    set_atom(model, cp, vocab.value_at(entry));
  }
}

// Both ways of missing come out as kNoSymbol, which no vocabulary id can equal because decode_bpe
// refuses ids from 2^31 up.
std::uint32_t atom_symbol(const Bpe& model, char32_t cp) {
  if (cp < kFlatAtoms) return model.flat_atoms[cp];
  const std::uint32_t* symbol = model.other_atoms.find(cp);
  return symbol ? *symbol : kNoSymbol;
}

// Whether some byte that valid UTF-8 can hold has no atom, so that the
// unknown token may be needed (a byte-level model reads its `unk_token`
// only then, or with affixes: files ship one that is not in the vocabulary).
bool some_byte_missing(const Bpe& model) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Valid UTF-8 never contains C0, C1 or F5 to FF, so these 13 values may lack an atom without
    // making the unknown token necessary.
    const bool valid = byte <= 0xBF || (byte >= 0xC2 && byte <= 0xF4);
    if (valid && atom_symbol(model, byte_alphabet::byte_spelling(static_cast<std::uint8_t>(byte))) == kNoSymbol) return true;
  }
  return false;
}

runeforge::Status resolve_unk(Bpe& model, const JsonDocument& document, const JsonValue& json, const Vocab& vocab,
                              const std::optional<std::string>& unk_token) {
  const bool affixed = !model.prefix.empty() || !model.suffix.empty();
  // Needs the atoms indexed and the affixes set beforehand. Affixes keep the token necessary even
  // when every byte has an atom, because encoding then looks up decorated forms such as "##a",
  // which may be absent. Returning here leaves unk at kNoSymbol, and unknown atoms are dropped.
  if (!unk_token || (model.byte_level && !affixed && !some_byte_missing(model))) return runeforge::Status::success();
  const std::optional<std::uint32_t> id = find_id(vocab, *unk_token);
  if (!id) {
    return model_error(document, *present_member(json, "unk_token"),
                       "unk token `" + *unk_token + "` is not in the vocabulary");
  }
  model.unk = *id;
  return runeforge::Status::success();
}

// `<0xNN>` for every byte; off when the vocabulary has none of them, and a
// byte without one takes its one-character ASCII entry (without affixes).
runeforge::Status resolve_byte_fallback(Bpe& model, const JsonDocument& document, const JsonValue& json,
                                        const Vocab& vocab) {
  std::array<std::uint32_t, 256> table;
  bool any = false;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char name[8];
    // Two uppercase digits, so byte 10 is looked up as "<0x0A>"; six characters and the terminator
    // fit the buffer.
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    const std::optional<std::uint32_t> id = find_id(vocab, name);
    table[byte] = id.value_or(kNoSymbol);
    any |= id.has_value();
  }
  if (!any) return runeforge::Status::success();
  const bool affixed = !model.prefix.empty() || !model.suffix.empty();
  std::string missing;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (table[byte] != kNoSymbol) continue;
    const char literal = static_cast<char>(byte);
    // Only bytes below 0x80 are a whole character by themselves: 0x41 may take the entry "A",
    // while 0xC3 has no such substitute. The explicit length of 1 lets byte 0 be looked up too.
    const std::optional<std::uint32_t> id =
        byte < 0x80 && !affixed ? find_id(vocab, std::string_view(&literal, 1)) : std::nullopt;
    if (id) {
      table[byte] = *id;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      // Gaps are collected rather than reported at the first one, so a single error lists all the
      // missing bytes.
      missing += hex;
    }
  }
  if (!missing.empty()) {
    return model_error(document, *present_member(json, "byte_fallback"),
                       "byte_fallback needs a <0xNN> token for every byte; missing:" + missing);
  }
  // Set only once every slot holds an id, so Sink::fallback_bytes can push table values without
  // testing for kNoSymbol.
  model.byte_fallback = table;
  return runeforge::Status::success();
}

// The lookup keys, and every file entry's spelling with the index of ids
// for id_to_token.
void index_tokens(Bpe& model, Vocab vocab) {
  model.token_count = vocab.size();
  // Built, like the spellings below, from the file's own entries before the map is re-keyed, so
  // that entry numbers mean the same in both.
  model.entry_of_id = IdIndex(vocab);
  model.spelling_ends.reserve(vocab.size());
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    const std::string_view token = vocab.key_at(entry);
    if (model.byte_level) {
      model.spellings += byte_alphabet::canonical_spelling(token);
    } else {
      model.spellings += token;
    }
    model.spelling_ends.push_back(runeforge::narrow_index(model.spellings.size()));
  }
  if (model.byte_level) {
    // The entries written in the alphabet first, so that they win a key
    // that an entry written otherwise names too.
    Vocab spelled(vocab.size());
    std::vector<std::size_t> rewritten;
    for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
      const std::string_view key = bpe_spelling(model, static_cast<std::uint32_t>(entry));
      // A key that canonical spelling leaves unchanged was already written in the alphabet.
      if (key == vocab.key_at(entry)) {
        spelled.insert_or_assign(key, vocab.value_at(entry));
      } else {
        rewritten.push_back(entry);
      }
    }
    for (const std::size_t entry : rewritten) {
      // An entry that loses its key here still has its spelling and its place in entry_of_id. Its
      // id therefore still yields the shared spelling, while that spelling yields the winner's id.
      spelled.emplace(bpe_spelling(model, static_cast<std::uint32_t>(entry)), vocab.value_at(entry));
    }
    vocab = std::move(spelled);
  }
  model.tokens = std::move(vocab);
}

// ---- encoding ----

// Atoms in, symbols out, with the state the unknown token needs: a run of
// unknown atoms gives one unknown token under fuse_unk.
struct Sink {
  const Bpe& model;
  std::vector<std::uint32_t>& symbols;
  bool after_unknown = false;

  void symbol(std::uint32_t id) {
    symbols.push_back(id);
    after_unknown = false;
  }
  void unknown() {
    // Without an unknown token the atom leaves no symbol, so its neighbours become adjacent and
    // may merge.
    if (model.unk == kNoSymbol) return;
    // For x ? ? y with two unknown atoms, fuse_unk gives x unk y, otherwise x unk unk y. A known
    // symbol clears the flag, so x ? y ? gives two unknown tokens either way.
    if (!(model.fuse_unk && after_unknown)) symbols.push_back(model.unk);
    after_unknown = true;
  }
  void fallback_bytes(std::string_view bytes) {
    for (const char c : bytes) symbol((*model.byte_fallback)[static_cast<unsigned char>(c)]);
  }
};

void convert_plain(const Bpe& model, std::string_view key, Sink& sink) {
  for (std::size_t pos = 0; pos < key.size();) {
    const walker::CodePoint cp = walker::decode_code_point(key.data() + pos);
    const std::uint32_t symbol = atom_symbol(model, cp.value);
    if (symbol != kNoSymbol) {
      sink.symbol(symbol);
    } else if (model.byte_fallback && !model.byte_level) {
      // One symbol per byte of the character: an "é" without an atom becomes the tokens of C3 and
      // A9, which then take part in merging like any others.
      sink.fallback_bytes(key.substr(pos, cp.length));
    } else {
      sink.unknown();
    }
    pos += cp.length;
  }
}

// With affixes an atom's token depends on where it stands: the prefix on
// every atom but the first, the suffix on the last, looked up whole.
void convert_affixed(const Bpe& model, std::string_view key, Sink& sink, std::string& decorated) {
  for (std::size_t pos = 0; pos < key.size();) {
    const std::size_t length = walker::utf8_sequence_length(static_cast<unsigned char>(key[pos]));
    decorated.clear();
    if (pos > 0) decorated += model.prefix;
    decorated += key.substr(pos, length);
    pos += length;
    // The position has already moved past the atom, so this test marks the last one. With prefix
    // "##" and suffix "</w>", "cat" is looked up as "c", "##a", "##t</w>", and a lone "a" as
    // "a</w>".
    if (pos == key.size()) decorated += model.suffix;
    if (const std::optional<std::uint32_t> id = find_id(model.tokens, decorated)) {
      sink.symbol(*id);
    } else if (model.byte_fallback && !model.byte_level) {
      // The affixes' bytes are included: a missing "##é" gives four symbols, two for the prefix
      // and two for the character.
      sink.fallback_bytes(decorated);
    } else {
      sink.unknown();
    }
  }
}

// A byte-level piece's atoms straight from its raw bytes: what
// convert_plain finds in its spelling, one character of the alphabet per
// byte, without spelling it.
void convert_raw(const Bpe& model, std::string_view piece, Sink& sink) {
  for (const char c : piece) {
    const std::uint32_t symbol = model.byte_atoms[static_cast<unsigned char>(c)];
    if (symbol != kNoSymbol) {
      sink.symbol(symbol);
    } else {
      sink.unknown();
    }
  }
}

// The atoms in `scratch.symbols` merged, appended to `ids`.
void merge_atoms(const Bpe& model, BpeScratch& scratch, std::vector<std::uint32_t>& ids) {
  // Merging shrinks the symbols in place; they are then appended, so ids already collected from
  // earlier pieces stay.
  merge_symbols(model.merges, scratch.symbols, scratch.merge);
  ids.insert(ids.end(), scratch.symbols.begin(), scratch.symbols.end());
}

void merge_key(const Bpe& model, std::string_view key, BpeScratch& scratch, std::vector<std::uint32_t>& ids) {
  scratch.symbols.clear();
  Sink sink{model, scratch.symbols};
  if (model.prefix.empty() && model.suffix.empty()) {
    convert_plain(model, key, sink);
  } else {
    convert_affixed(model, key, sink, scratch.decorated);
  }
  merge_atoms(model, scratch, ids);
}

}  // namespace

runeforge::Result<Bpe> decode_bpe(const JsonDocument& document, const JsonValue& json, bool byte_level_pre_tokenizer) {
  RUNEFORGE_CHECK(refuse_unknown_keys(document, json, "a BPE model",
                                      {"type", "vocab", "merges", "dropout", "unk_token", "continuing_subword_prefix",
                                       "end_of_word_suffix", "fuse_unk", "byte_fallback", "ignore_merges",
                                       "byte_level"}));
  Bpe model;
  RUNEFORGE_TRY(const bool byte_level_flag, read_flag(document, json, "byte_level", false));
  // Settled before anything is indexed, because it decides which entries count as atoms and how
  // affixes and keys are spelled.
  model.byte_level = byte_level_flag || byte_level_pre_tokenizer;
  RUNEFORGE_TRY(Vocab vocab, read_vocab_object(document, json, "a BPE model"));
  for (std::size_t entry = 0; entry < vocab.size(); ++entry) {
    // The bound also keeps every id apart from kNoSymbol, which is all ones.
    if (vocab.value_at(entry) >= kIdLimit) {
      return model_error(document, *present_member(json, "vocab"), "vocabulary ids must be below 2^31");
    }
  }
  RUNEFORGE_CHECK(check_dropout(document, json));
  RUNEFORGE_TRY(const std::optional<std::string> unk_token, read_optional_string(document, json, "unk_token"));
  RUNEFORGE_TRY(const std::optional<std::string> prefix,
                read_optional_string(document, json, "continuing_subword_prefix"));
  RUNEFORGE_TRY(const std::optional<std::string> suffix, read_optional_string(document, json, "end_of_word_suffix"));
  RUNEFORGE_TRY(model.fuse_unk, read_flag(document, json, "fuse_unk", false));
  RUNEFORGE_TRY(const bool byte_fallback, read_flag(document, json, "byte_fallback", false));
  RUNEFORGE_TRY(model.ignore_merges, read_flag(document, json, "ignore_merges", false));
  const std::string raw_prefix = prefix.value_or("");
  const std::string raw_suffix = suffix.value_or("");
  // The 4 is the longest UTF-8 character, so affixes of 30 bytes each just fit (30 + 4 + 30 = 64)
  // and one byte more is refused.
  if (raw_prefix.size() + 4 + raw_suffix.size() > kAffixRoom) {
    return model_error(document, json, "continuing_subword_prefix and end_of_word_suffix are too long");
  }
  // Merges are resolved with the prefix as the file writes it, against keys not yet re-spelled;
  // only afterwards do the affixes take the keys' spelling for use in encoding.
  RUNEFORGE_TRY(model.merges, decode_merges(document, json, vocab, raw_prefix));
  model.prefix = model.byte_level ? byte_alphabet::canonical_spelling(raw_prefix) : raw_prefix;
  model.suffix = model.byte_level ? byte_alphabet::canonical_spelling(raw_suffix) : raw_suffix;
  index_atoms(model, vocab);
  if (model.byte_level) {
    // Copies each byte's atom into a table indexed by the raw byte, so convert_raw needs no
    // spelling. It relies on index_atoms having run.
    for (unsigned byte = 0; byte < 256; ++byte) {
      model.byte_atoms[byte] = atom_symbol(model, byte_alphabet::byte_spelling(static_cast<std::uint8_t>(byte)));
    }
  }
  RUNEFORGE_CHECK(resolve_unk(model, document, json, vocab, unk_token));
  if (byte_fallback && !model.byte_level) RUNEFORGE_CHECK(resolve_byte_fallback(model, document, json, vocab));
  // Comes last because it consumes the vocabulary and may change its keys, which the steps above
  // look up as the file wrote them.
  index_tokens(model, std::move(vocab));
  return model;
}

void bpe_encode(const Bpe& model, std::string_view piece, BpeScratch& scratch, std::vector<std::uint32_t>& ids) {
  if (!model.byte_level) return bpe_encode_key(model, piece, scratch, ids);
  // Here no lookup needs the spelled piece. Affixes need its characters and ignore_merges needs it
  // whole as a key, so those cases take the slower path below.
  if (model.prefix.empty() && model.suffix.empty() && !model.ignore_merges) {
    if (piece.empty()) return;
    scratch.symbols.clear();
    Sink sink{model, scratch.symbols};
    convert_raw(model, piece, sink);
    return merge_atoms(model, scratch, ids);
  }
  scratch.spelled.clear();
  byte_alphabet::append_spelled(piece, scratch.spelled);
  // The key is a view of scratch.spelled, while the same scratch is handed on for writing. The
  // callee uses its other buffers, and must leave this one alone until the key is consumed.
  bpe_encode_key(model, scratch.spelled, scratch, ids);
}

void bpe_encode_key(const Bpe& model, std::string_view key, BpeScratch& scratch, std::vector<std::uint32_t>& ids) {
  if (key.empty()) return;
  if (model.ignore_merges) {
    // Only a match of the whole key skips merging; a piece that is no entry still goes through the
    // merges as usual.
    if (const std::optional<std::uint32_t> id = find_id(model.tokens, key)) {
      ids.push_back(*id);
      return;
    }
  }
  merge_key(model, key, scratch, ids);
}

// The token is compared with the keys as kept, so for a byte-level model it must be spelled in the
// byte alphabet, not given as raw text.
std::optional<std::uint32_t> bpe_token_to_id(const Bpe& model, std::string_view token) {
  return find_id(model.tokens, token);
}

// Goes from id to file entry to that entry's slice of the spellings. For a byte-level model the
// result is therefore in the byte alphabet, and it is a view that must not outlive the model.
std::optional<std::string_view> bpe_id_to_token(const Bpe& model, std::uint32_t id) {
  const std::optional<std::uint32_t> entry = model.entry_of_id.entry_of(id);
  if (!entry) return std::nullopt;
  return bpe_spelling(model, *entry);
}

}  // namespace models
