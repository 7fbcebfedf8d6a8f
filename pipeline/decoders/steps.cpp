#include "pipeline/decoders/steps.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "pipeline/byte-alphabet/byte_alphabet.h"
#include "pipeline/byte-alphabet/utf8_lossy.h"
#include "pipeline/decoders/text_replace.h"
#include "vocab-ir/utf8.h"
#include "walker/code_point.h"

namespace decoders {
namespace {

using runeforge::ErrorChain;
using runeforge::Status;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const walker::CodePoint cp = walker::decode_code_point(text.data() + i);
    out.push_back(cp.value);
    i += cp.length;
  }
  return out;
}

std::string fuse(const std::vector<std::string>& tokens) {
  std::size_t size = 0;
  for (const std::string& token : tokens) size += token.size();
  std::string out;
  out.reserve(size);
  for (const std::string& token : tokens) out += token;
  return out;
}

// A token spelled wholly in the alphabet gives its bytes; any other token its
// own bytes, so an added token such as "[PA D]" stays readable.
void apply(const ByteLevelStep&, std::vector<std::string>& tokens) {
  std::string bytes;
  for (const std::string& token : tokens) {
    if (byte_alphabet::spelled_in_alphabet(token)) {
      byte_alphabet::append_token_bytes(token, bytes);
    } else {
      bytes += token;
    }
  }
  std::string text;
  byte_alphabet::append_utf8_lossy(bytes, text);
  tokens.assign(1, std::move(text));
}

// The byte of a "<0xNN>" token: six bytes, two hexadecimal digits, of which
// the first may be a plus sign (the digits are read as an optionally signed
// number); nullopt for any other token.
std::optional<unsigned char> fallback_byte(std::string_view token) {
  if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
  std::string_view digits = token.substr(3, 2);
  if (digits.front() == '+') digits.remove_prefix(1);
  unsigned value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(digits.data(), last, value, 16);
  if (error != std::errc() || end != last) return std::nullopt;
  return static_cast<unsigned char>(value);
}

// A run of byte tokens becomes its text when the bytes are well-formed
// UTF-8, and one U+FFFD per byte when they are not.
void apply(const ByteFallbackStep&, std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    if (!vocab_ir::find_invalid_utf8(run)) {
      out.push_back(run);
    } else {
      out.insert(out.end(), run.size(), std::string(kReplacement));
    }
    run.clear();
  };
  for (std::string& token : tokens) {
    if (const std::optional<unsigned char> byte = fallback_byte(token)) {
      run.push_back(static_cast<char>(*byte));
      continue;
    }
    flush();
    out.push_back(std::move(token));
  }
  flush();
  tokens = std::move(out);
}

void apply(const FuseStep&, std::vector<std::string>& tokens) { tokens.assign(1, fuse(tokens)); }

// The spaces word-level tokenization leaves before punctuation and English
// contractions, in the order they are removed.
std::string cleanup(std::string text) {
  static constexpr std::string_view kRules[][2] = {
      {" .", "."},   {" ?", "?"},   {" !", "!"},   {" ,", ","},   {" ' ", "'"},        {" n't", "n't"},
      {" 'm", "'m"}, {" do not", " don't"},        {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
  };
  for (const auto& rule : kRules) text = replace_all(text, rule[0], rule[1]);
  return text;
}

void apply(const WordPieceStep& step, std::vector<std::string>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string& token = tokens[i];
    if (i != 0) {
      if (token.starts_with(step.prefix)) {
        token.erase(0, step.prefix.size());
      } else {
        token.insert(0, 1, ' ');
      }
    }
    if (step.cleanup) token = cleanup(std::move(token));
  }
}

void apply(const MetaspaceStep& step, std::vector<std::string>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    tokens[i] = replace_all(tokens[i], step.replacement, i == 0 && step.drop_in_first ? "" : " ");
  }
}

Status apply(const StripStep& step, std::vector<std::string>& tokens) {
  for (std::string& token : tokens) {
    const std::vector<char32_t> chars = code_points(token);
    std::size_t start_cut = 0;
    while (start_cut < std::min(step.start, chars.size()) && chars[start_cut] == step.content) ++start_cut;
    std::size_t stop_cut = chars.size();
    for (std::size_t i = 0; i < step.stop; ++i) {
      if (i == chars.size()) {
        return ErrorChain::from_message("Strip: `stop` runs past the start of the token \"" + token + "\"");
      }
      if (chars[chars.size() - i - 1] != step.content) break;
      stop_cut = chars.size() - i - 1;
    }
    if (start_cut > stop_cut) {
      return ErrorChain::from_message("Strip: `start` and `stop` overlap in the token \"" + token + "\"");
    }
    std::string kept;
    for (std::size_t i = start_cut; i < stop_cut; ++i) {
      char bytes[4];
      kept.append(bytes, walker::encode_code_point(chars[i], bytes));
    }
    token = std::move(kept);
  }
  return Status::success();
}

// A pattern's matches are replaced as the literal's are; an empty token
// stays empty even where the pattern matches the empty string.
Status apply(const ReplaceStep& step, std::vector<std::string>& tokens) {
  if (!step.regex) {
    if (step.pattern.empty()) return Status::success();
    for (std::string& token : tokens) token = replace_all(token, step.pattern, step.content);
    return Status::success();
  }
  for (std::string& token : tokens) {
    if (token.empty()) continue;
    std::string out;
    std::size_t done = 0;
    RUNEFORGE_CHECK(regex::find_all(*step.regex, token, [&](std::size_t begin, std::size_t end) {
      out.append(token, done, begin - done);
      out += step.content;
      done = end;
    }));
    out.append(token, done);
    token = std::move(out);
  }
  return Status::success();
}

void apply(const BpeSuffixStep& step, std::vector<std::string>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    tokens[i] = replace_all(tokens[i], step.suffix, i + 1 == tokens.size() ? "" : " ");
  }
}

// Repeats collapse to one token, the pad token goes, and (with cleanup) the
// word delimiter becomes a space; tokens left empty are dropped.
void apply(const CtcStep& step, std::vector<std::string>& tokens) {
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (const std::string& token : tokens) {
    std::string text = replace_all(token, step.pad_token, "");
    if (step.cleanup) text = replace_all(cleanup(std::move(text)), step.word_delimiter_token, " ");
    if (!text.empty()) out.push_back(std::move(text));
  }
  tokens = std::move(out);
}

}  // namespace

Status apply_step(const Step& step, std::vector<std::string>& tokens) {
  return std::visit(
      [&tokens](const auto& kind) -> Status {
        if constexpr (std::is_same_v<decltype(apply(kind, tokens)), Status>) {
          return apply(kind, tokens);
        } else {
          apply(kind, tokens);
          return Status::success();
        }
      },
      step);
}

}  // namespace decoders
