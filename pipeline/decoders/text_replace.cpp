/*
 * Builds a new string by copying the stretches between matches and putting the replacement at each
 * match, with a separate path for an empty search string.
 */
#include "pipeline/decoders/text_replace.h"

#include "walker/code_point.h"

namespace decoders {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    out.reserve(text.size() + to.size() * (text.size() + 1));
    for (std::size_t i = 0; i < text.size();) {
      // Advancing by whole characters keeps `to` from splitting a multi-byte one.
      const std::size_t length = walker::utf8_sequence_length(static_cast<unsigned char>(text[i]));
      out += to;
      out.append(text.substr(i, length));
      i += length;
    }
    out += to;
    return out;
  }
  out.reserve(text.size());
  std::size_t done = 0;
  // Searching resumes after the match, so "aaa" with "aa" to "b" gives "ba".
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
    out.append(text.substr(done, at - done));
    out += to;
    done = at + from.size();
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace decoders
