#include "pipeline/normalizers/simple_steps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "pipeline/normalizers/ascii_run.h"
#include "pipeline/normalizers/char_tables.h"
#include "pipeline/byte-alphabet/byte_alphabet.h"
#include "walker/code_point.h"
#include "walker/whitespace.h"

namespace normalizers {
namespace {

// Copies `text` to `out` with `map(code point, out)` in place of each code
// point for which `changes` holds (ASCII bytes judged by `ascii_changes`);
// false, with `out` untouched, when there is none. Runs of code points that
// stay are copied as bytes; with `kAsciiStays`, runs of ASCII are skipped
// eight bytes at a time.
template <bool kAsciiStays, class AsciiChanges, class Changes, class Map>
bool rewrite(std::string_view text, std::string& out, AsciiChanges ascii_changes, Changes changes, Map map) {
  // The next code point from `i` on that changes, and its length.
  const auto next_change = [&](std::size_t i, std::size_t& length) {
    while (i < text.size()) {
      if (kAsciiStays) i = ascii_run_end(text, i);
      if (i == text.size()) break;
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        if (ascii_changes(b)) {
          length = 1;
          return i;
        }
        ++i;
        continue;
      }
      const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
      if (changes(cp.value)) {
        length = cp.length;
        return i;
      }
      i += cp.length;
    }
    return text.size();
  };
  std::size_t length = 0;
  std::size_t at = next_change(0, length);
  if (at == text.size()) return false;
  out.reserve(out.size() + text.size() + 8);
  std::size_t copied = 0;
  while (at < text.size()) {
    out.append(text.data() + copied, at - copied);
    map(walker::decode_code_point(text.data() + at).value, out);
    copied = at + length;
    at = next_change(copied, length);
  }
  out.append(text.data() + copied, text.size() - copied);
  return true;
}

// rewrite() over a long text in blocks that each end at a code point, with
// the stop flag read between them; once it is set, returns at once with
// `out` holding part of the result. The first block that changes is
// written aside, so that the unchanged blocks before it are copied once.
template <bool kAsciiStays, class AsciiChanges, class Changes, class Map>
bool rewrite_stoppable(std::string_view text, std::string& out, const std::atomic<bool>* stop,
                       AsciiChanges ascii_changes, Changes changes, Map map) {
  constexpr std::size_t kBlock = 64 * 1024;
  if (stop == nullptr || text.size() <= kBlock) return rewrite<kAsciiStays>(text, out, ascii_changes, changes, map);
  bool changed = false;
  for (std::size_t begin = 0; begin < text.size();) {
    if (begin != 0 && stop->load(std::memory_order_relaxed)) return changed;
    std::size_t end = std::min(text.size(), begin + kBlock);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string_view block = text.substr(begin, end - begin);
    if (changed) {
      if (!rewrite<kAsciiStays>(block, out, ascii_changes, changes, map)) out.append(block);
    } else if (std::string first; rewrite<kAsciiStays>(block, first, ascii_changes, changes, map)) {
      out.append(text.data(), begin);
      out.append(first);
      changed = true;
    }
    begin = end;
  }
  return changed;
}

void append_code_point(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, walker::encode_code_point(c, bytes));
}

bool nmt_removes(char32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F || c == 0x8F || c == 0x9F;
}

bool nmt_to_space(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x1680 || (c >= 0x200B && c <= 0x200F) ||
         c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF || c == 0xFFFD;
}

}  // namespace

bool apply_lowercase(std::string_view text, std::string& out, const std::atomic<bool>* stop) {
  return rewrite_stoppable<false>(
      text, out, stop, [](unsigned char b) { return b >= 'A' && b <= 'Z'; },
      [](char32_t c) { return (char_flags(c) & kLowercaseChanges) != 0; },
      [](char32_t c, std::string& o) {
        if (c < 0x80) {
          o.push_back(static_cast<char>(c + 32));  // only A-Z reach here
          return;
        }
        char32_t lower[3];
        const std::size_t count = to_lowercase(c, lower);
        for (std::size_t i = 0; i < count; ++i) append_code_point(lower[i], o);
      });
}

bool apply_strip_accents(std::string_view text, std::string& out, const std::atomic<bool>* stop) {
  return rewrite_stoppable<true>(
      text, out, stop, [](unsigned char) { return false; },
      [](char32_t c) { return (char_flags(c) & kMarkUnicode9) != 0; }, [](char32_t, std::string&) {});
}

bool apply_strip(bool left, bool right, std::string_view text, std::string& out) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  if (left) {
    while (begin < end) {
      const walker::CodePoint cp = walker::decode_code_point(text.data() + begin);
      if (!walker::is_whitespace(cp.value)) break;
      begin += cp.length;
    }
  }
  if (right) {
    while (end > begin) {
      std::size_t start = end - 1;
      while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      if (!walker::is_whitespace(walker::decode_code_point(text.data() + start).value)) break;
      end = start;
    }
  }
  if (begin == 0 && end == text.size()) return false;
  out.append(text.substr(begin, end - begin));
  return true;
}

bool apply_prepend(std::string_view prefix, std::string_view text, std::string& out) {
  if (text.empty() || prefix.empty()) return false;
  out.append(prefix);
  out.append(text);
  return true;
}

bool apply_byte_level(std::string_view text, std::string& out) {
  // Printable ASCII spells itself: such a prefix is kept as it is.
  std::size_t i = 0;
  while (i < text.size() && byte_alphabet::kSpellings[static_cast<unsigned char>(text[i])].length == 1) ++i;
  if (i == text.size()) return false;
  out.append(text.data(), i);
  byte_alphabet::append_spelled(text.substr(i), out);
  return true;
}

bool apply_nmt(std::string_view text, std::string& out, const std::atomic<bool>* stop) {
  const auto changes = [](char32_t c) { return nmt_removes(c) || nmt_to_space(c); };
  return rewrite_stoppable<false>(
      text, out, stop, [&](unsigned char b) { return changes(b); }, changes,
      [](char32_t c, std::string& o) {
        if (!nmt_removes(c)) o.push_back(' ');
      });
}

}  // namespace normalizers
