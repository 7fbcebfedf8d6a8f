// Plain normalisers that exist only for testing: each follows the
// reference's definition step by step, one code point at a time, with no
// ASCII shortcut, no quick check and no piecewise decomposition. The
// differential tests hold the fast normalisers to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/normalizers/bert.h"
#include "pipeline/normalizers/char_tables.h"
#include "pipeline/normalizers/precompiled.h"
#include "pipeline/normalizers/unicode_form.h"
#include "third_party/utf8proc/utf8proc.h"
#include "walker/code_point.h"
#include "walker/whitespace.h"

namespace reference {

inline std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    out.push_back(cp.value);
    i += cp.length;
  }
  return out;
}

inline std::string utf8(const std::vector<char32_t>& cps) {
  std::string out;
  char bytes[4];
  for (const char32_t c : cps) out.append(bytes, walker::encode_code_point(c, bytes));
  return out;
}

inline std::vector<char32_t> lowercase(const std::vector<char32_t>& cps) {
  std::vector<char32_t> out;
  for (const char32_t c : cps) {
    char32_t lower[3];
    const std::size_t n = normalizers::to_lowercase(c, lower);
    out.insert(out.end(), lower, lower + n);
  }
  return out;
}

// The reference's stages in its order: removal, whitespace folding, CJK
// spaces; then NFD of the whole text and the non-spacing marks dropped;
// then lowercasing.
inline std::string bert(const normalizers::BertOptions& options, std::string_view text) {
  std::vector<char32_t> cleaned;
  for (char32_t c : code_points(text)) {
    const bool is_control = c != '\t' && c != '\n' && c != '\r' &&
                            (normalizers::char_flags(c) & normalizers::kCategoryOther) != 0;
    if (options.clean_text && (c == 0 || c == 0xFFFD || is_control)) continue;
    if (options.clean_text && (c == '\t' || c == '\n' || c == '\r' || walker::is_whitespace(c))) c = ' ';
    const bool cjk = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
                     (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) ||
                     (c >= 0x2B920 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
    if (options.handle_chinese_chars && cjk) {
      cleaned.insert(cleaned.end(), {U' ', c, U' '});
    } else {
      cleaned.push_back(c);
    }
  }
  if (options.strip_accents) {
    std::string decomposed;
    normalizers::append_normal_form_plain(normalizers::UnicodeForm::Nfd, utf8(cleaned), decomposed);
    cleaned.clear();
    for (const char32_t c : code_points(decomposed)) {
      if ((normalizers::char_flags(c) & normalizers::kCategoryMarkNonspacing) == 0) cleaned.push_back(c);
    }
  }
  return utf8(options.lowercase ? lowercase(cleaned) : cleaned);
}

inline std::string normal_form(normalizers::UnicodeForm form, std::string_view text) {
  std::string out;
  normalizers::append_normal_form_plain(form, text, out);
  return out;
}

// All keys of the map that are prefixes of `key`, shortest first, as
// darts-clone's common prefix search gives them; nullopt when the walk
// leaves the array.
inline std::optional<std::vector<std::uint32_t>> prefix_values(const normalizers::CharsMap& map,
                                                               std::string_view key) {
  std::vector<std::uint32_t> values;
  std::uint64_t position = 0;
  std::uint32_t unit = map.units.at(0);
  const auto offset = [](std::uint32_t u) { return (u >> 10) << ((u & (1u << 9)) >> 6); };
  position ^= offset(unit);
  for (const unsigned char c : key) {
    position ^= c;
    if (position >= map.units.size()) return std::nullopt;
    unit = map.units[position];
    if ((unit & ((1u << 31) | 0xFFu)) != c) return values;
    position ^= offset(unit);
    if ((unit >> 8) & 1u) {
      if (position >= map.units.size()) return std::nullopt;
      values.push_back(map.units[position] & ((1u << 31) - 1));
    }
  }
  return values;
}

// The map applied cluster by cluster over the whole text (clusters from
// utf8proc, with a fresh break state per text); nullopt for a broken map.
inline std::optional<std::string> charsmap(const normalizers::CharsMap& map, std::string_view text) {
  const auto replacement = [&](std::string_view key) -> std::optional<std::optional<std::string>> {
    const auto values = prefix_values(map, key);
    if (!values) return std::nullopt;
    if (values->empty()) return std::optional<std::string>();
    const std::size_t at = values->front();
    if (at > map.replacements.size()) return std::nullopt;
    if (at < map.replacements.size() && (static_cast<unsigned char>(map.replacements[at]) & 0xC0) == 0x80) {
      return std::nullopt;
    }
    const std::string rest = map.replacements.substr(at);
    return std::optional<std::string>(rest.substr(0, rest.find('\0')));
  };
  const std::vector<char32_t> cps = code_points(text);
  std::string out;
  utf8proc_int32_t state = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const bool boundary = i + 1 == cps.size() ||
                          utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(cps[i]),
                                                           static_cast<utf8proc_int32_t>(cps[i + 1]), &state);
    if (!boundary) continue;
    const std::vector<char32_t> cluster(cps.begin() + static_cast<std::ptrdiff_t>(begin),
                                        cps.begin() + static_cast<std::ptrdiff_t>(i + 1));
    begin = i + 1;
    const std::string bytes = utf8(cluster);
    if (bytes.size() < 6) {
      const auto whole = replacement(bytes);
      if (!whole) return std::nullopt;
      if (*whole) {
        out += **whole;
        continue;
      }
    }
    for (const char32_t c : cluster) {
      const std::string one = utf8({c});
      const auto single = replacement(one);
      if (!single) return std::nullopt;
      out += *single ? **single : one;
    }
  }
  return out;
}

}  // namespace reference
