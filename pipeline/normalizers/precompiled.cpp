#include "pipeline/normalizers/precompiled.h"

#include <cstring>

#include "pipeline/interrupt/stop_check.h"
#include "pipeline/normalizers/ascii_run.h"
#include "third_party/utf8proc/utf8proc.h"
#include "vocab-ir/utf8.h"
#include "walker/code_point.h"

namespace normalizers {
namespace {

using runeforge::ErrorChain;
using runeforge::Result;
using runeforge::Status;

constexpr std::int64_t kNoMatch = -1;
constexpr std::int64_t kBroken = -2;

// darts-clone's unit fields.
std::uint32_t unit_offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }
bool unit_has_leaf(std::uint32_t unit) { return ((unit >> 8) & 1u) != 0; }
std::uint32_t unit_label(std::uint32_t unit) { return unit & ((1u << 31) | 0xFFu); }
std::uint32_t unit_value(std::uint32_t unit) { return unit & ((1u << 31) - 1); }

// The replacement offset of the shortest key that is a prefix of `key`,
// kNoMatch, or kBroken when the walk leaves the array or the value found is
// no place in the blob where a character starts (the reference fails there
// too).
std::int64_t shortest_prefix_value(const CharsMap& map, std::string_view key) {
  const std::vector<std::uint32_t>& units = map.units;
  std::size_t position = unit_offset(units[0]);
  for (const char c : key) {
    const auto label = static_cast<unsigned char>(c);
    position ^= label;
    if (position >= units.size()) return kBroken;
    const std::uint32_t unit = units[position];
    if (unit_label(unit) != label) return kNoMatch;
    position ^= unit_offset(unit);
    if (unit_has_leaf(unit)) {
      if (position >= units.size()) return kBroken;
      const std::uint32_t value = unit_value(units[position]);
      // The end of the blob is a place too: the empty replacement.
      if (value == map.replacements.size()) return value;
      if (value > map.replacements.size() || (static_cast<unsigned char>(map.replacements[value]) & 0xC0) == 0x80) {
        return kBroken;
      }
      return value;
    }
  }
  return kNoMatch;
}

// The replacement at `offset` (at most the blob's size): up to its NUL or the
// end of the blob.
std::string_view replacement_at(const CharsMap& map, std::int64_t offset) {
  const std::string_view blob(map.replacements);
  const std::string_view rest = blob.substr(static_cast<std::size_t>(offset));
  return rest.substr(0, rest.find('\0'));
}

ErrorChain broken_map() {
  return ErrorChain::from_message("Precompiled: the character map points outside itself");
}

// The end of the extended grapheme cluster that starts at `begin` (a
// cluster boundary; the break state starts afresh there, which is exact since
// no rule reaches back across a boundary).
std::size_t cluster_end(std::string_view text, std::size_t begin) {
  utf8proc_int32_t state = 0;
  walker::CodePoint previous = walker::decode_code_point(text.data() + begin);
  std::size_t i = begin + previous.length;
  while (i < text.size()) {
    const walker::CodePoint next = walker::decode_code_point(text.data() + i);
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous.value),
                                         static_cast<utf8proc_int32_t>(next.value), &state)) {
      break;
    }
    previous = next;
    i += next.length;
  }
  return i;
}

// One cluster that is not a lone ASCII byte.
Status apply_to_cluster(const CharsMap& map, std::string_view cluster, std::string& out, bool& changed) {
  if (cluster.size() < 6) {
    const std::int64_t value = shortest_prefix_value(map, cluster);
    if (value == kBroken) return broken_map();
    if (value != kNoMatch) {
      out.append(replacement_at(map, value));
      changed = true;
      return Status::success();
    }
    // A lone code point was just looked up.
    if (walker::utf8_sequence_length(static_cast<unsigned char>(cluster[0])) == cluster.size()) {
      out.append(cluster);
      return Status::success();
    }
  }
  for (std::size_t i = 0; i < cluster.size();) {
    const std::size_t length = walker::utf8_sequence_length(static_cast<unsigned char>(cluster[i]));
    const std::string_view character = cluster.substr(i, length);
    const std::int64_t value = shortest_prefix_value(map, character);
    if (value == kBroken) return broken_map();
    if (value == kNoMatch) {
      out.append(character);
    } else {
      out.append(replacement_at(map, value));
      changed = true;
    }
    i += length;
  }
  return Status::success();
}

std::uint32_t read_le32(const char* p) {
  unsigned char b[4];
  std::memcpy(b, p, 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

Result<CharsMap> decode_charsmap(std::string_view bytes) {
  if (bytes.size() < 4) return ErrorChain::from_message("Precompiled: the character map is shorter than its header");
  const std::uint32_t trie_size = read_le32(bytes.data());
  // Without a root unit every lookup fails, so no text could be normalised.
  if (trie_size == 0) return ErrorChain::from_message("Precompiled: the character map has no trie");
  if (trie_size > bytes.size() - 4 || trie_size % 4 != 0) {
    return ErrorChain::from_message("Precompiled: the character map's trie size does not fit its bytes");
  }
  CharsMap map;
  map.units.resize(trie_size / 4);
  for (std::size_t i = 0; i < map.units.size(); ++i) map.units[i] = read_le32(bytes.data() + 4 + 4 * i);
  map.replacements.assign(bytes.substr(4 + trie_size));
  if (vocab_ir::find_invalid_utf8(map.replacements)) {
    return ErrorChain::from_message("Precompiled: the character map's replacements are not valid UTF-8");
  }
  // A broken entry fails only the texts that reach it, as in the reference.
  for (unsigned b = 0; b < 128; ++b) {
    const char byte = static_cast<char>(b);
    map.ascii[b] = shortest_prefix_value(map, std::string_view(&byte, 1));
  }
  return map;
}

// A lone ASCII byte (one followed by another ASCII byte, other than CR
// before LF, or by the end) is a cluster by itself: its replacement comes
// from the table, and a run of such bytes is copied at once up to the next
// one that has a replacement. Everything else goes cluster by cluster.
Status apply_charsmap(const CharsMap& map, std::string_view text, std::string& out, bool& changed,
                      const std::atomic<bool>* stop) {
  interrupt::StopCheck check(stop);
  changed = false;
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size() && !check.due(i)) {
    const std::size_t run_end = ascii_run_end(text, i);
    // Bytes of the run that are lone: all but a last one followed by more text.
    const std::size_t lone_end = run_end == text.size() ? run_end : (run_end > i ? run_end - 1 : i);
    std::size_t kept = i;
    for (; i < lone_end; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      const std::int64_t value = map.ascii[b];
      const bool crlf = b == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      if (value == kNoMatch && !crlf) continue;
      out.append(text.substr(kept, i - kept));
      kept = i + 1;
      if (value == kBroken) return broken_map();
      if (crlf) {  // CR LF is one cluster
        RUNEFORGE_CHECK(apply_to_cluster(map, text.substr(i, 2), out, changed));
        kept = ++i + 1;
        continue;
      }
      out.append(replacement_at(map, value));
      changed = true;
    }
    out.append(text.substr(kept, i - kept));
    if (i == text.size()) break;
    const std::size_t end = cluster_end(text, i);
    RUNEFORGE_CHECK(apply_to_cluster(map, text.substr(i, end - i), out, changed));
    i = end;
  }
  return Status::success();
}

}  // namespace normalizers
