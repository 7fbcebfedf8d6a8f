// Builds small character maps in SentencePiece's layout for the tests: a
// darts-clone double array (every base used once, the array padded so that
// any byte after any node stays inside it) and the NUL-terminated
// replacements.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace charsmap_test {

// Encodes a key-to-replacement map as the bytes of a character map, and those bytes as base64 for
// a JSON definition. `build_charsmap` first grows a plain trie whose values are offsets into the
// blob of replacements, then lays it out breadth first as 32-bit units. The output is the trie's
// size in bytes, the units and the blob, with the numbers little-endian whatever the host.
inline void append_le32(std::uint32_t v, std::string& out) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The map's bytes (before base64) for `entries`: key -> replacement.
inline std::string build_charsmap(const std::map<std::string, std::string>& entries) {
  struct Node {
    std::map<unsigned char, std::unique_ptr<Node>> children;
    std::int64_t value = -1;
  };
  std::string blob;
  Node root;
  for (const auto& [key, replacement] : entries) {
    Node* node = &root;
    for (const unsigned char c : key) {
      auto& child = node->children[c];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    // The value is where the replacement starts: for {"a": "é", "b": "z"} the blob is é, NUL, z,
    // NUL, so "a" gets 0 and "b" gets 3. Keys must hold no NUL byte, since label 0 is taken by the
    // value.
    node->value = static_cast<std::int64_t>(blob.size());
    blob += replacement;
    blob.push_back('\0');
  }
  std::vector<std::uint32_t> units(1, 0);
  std::set<std::uint32_t> used{0};
  std::set<std::uint32_t> bases;
  const auto ensure = [&](std::uint32_t i) {
    if (units.size() <= i) units.resize(i + 1, 0);
  };
  std::deque<std::pair<const Node*, std::uint32_t>> queue{{&root, 0}};
  while (!queue.empty()) {
    // Copied, since `pop_front` destroys the element.
    const auto [node, position] = queue.front();
    queue.pop_front();
    std::vector<unsigned> labels;
    if (node->value >= 0) labels.push_back(0);
    for (const auto& child : node->children) labels.push_back(child.first);
    std::uint32_t base = 1;
    // Cell 0 belongs to the root, and a base is never shared: two nodes with one base would each
    // accept the other's children, as a unit stores its label but not its parent.
    const auto fits = [&](std::uint32_t b) {
      if (bases.count(b)) return false;
      for (const unsigned label : labels) {
        if ((b ^ label) == 0 || used.count(b ^ label)) return false;
      }
      return true;
    };
    while (!fits(base)) ++base;
    bases.insert(base);
    // A lookup gets the base back as position ^ (unit >> 10). The root at 0 with base 1 stores 1
    // << 10, and its child 'a' (0x61) lands in unit 0x60.
    units[position] |= (position ^ base) << 10;
    if (node->value >= 0) {
      ensure(base);
      used.insert(base);
      units[position] |= 1u << 8;
      units[base] = static_cast<std::uint32_t>(node->value) | (1u << 31);
    }
    for (const auto& [label, child] : node->children) {
      const std::uint32_t at = base ^ label;
      ensure(at);
      used.insert(at);
      units[at] |= label;
      queue.emplace_back(child.get(), at);
    }
  }
  // XOR with a byte changes only the low eight bits, so b | 0xFF is the furthest unit a lookup can
  // reach from base b.
  for (const std::uint32_t b : bases) ensure(b | 0xFF);
  std::string out;
  append_le32(static_cast<std::uint32_t>(units.size() * 4), out);
  for (const std::uint32_t unit : units) append_le32(unit, out);
  return out + blob;
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
  }
  // One byte left over gives two characters and "==": "a" becomes "YQ==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace charsmap_test
