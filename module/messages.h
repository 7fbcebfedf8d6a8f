// Every message of the module's own that Python code can see, in one table:
// the outermost message of each ErrorChain that a constructor or an encode
// call returns. Placeholders are "{}" (runeforge::format_message). README's
// error table is checked against this one (tests/cpp/module/messages_test.cpp).
#pragma once

#include <array>
#include <string_view>

namespace runeforge::messages {

// Construction (PyTokenizer raises ValueError).
inline constexpr std::string_view kReadFailed = "failed to read file `{}`";  // the path as given
inline constexpr std::string_view kNotUtf8 = "vocab file is not valid UTF-8";
inline constexpr std::string_view kBadJson = "parse tokenizers.json";
inline constexpr std::string_view kUnsupportedModel = "unsupported model type: {}";
inline constexpr std::string_view kScoreTokenMissing = "unigram score token `{}` missing from vocab table";

// Encoding (encode raises RuntimeError).
inline constexpr std::string_view kWordPieceNoUnk =
    "word `{}` contains out-of-vocabulary subwords and no UNK token is specified";
inline constexpr std::string_view kUnigramNoUnk = "unigram tokenization failed for `{}`";
inline constexpr std::string_view kUnknownToken = "unknown token: {}";  // the symbol as quote_symbol writes it
inline constexpr std::string_view kMergedNotInVocab = "merged token not in vocab: {}";  // likewise
// An instance that a replaced __new__ made without the constructor.
inline constexpr std::string_view kNotConstructed =
    "PyTokenizer instance was not made by its constructor and holds no tokenizer";

enum class Stage { Construction, Encoding };

struct Message {
  std::string_view pattern;
  Stage stage;
};

inline constexpr std::array kAll = {
    Message{kReadFailed, Stage::Construction},       Message{kNotUtf8, Stage::Construction},
    Message{kBadJson, Stage::Construction},          Message{kUnsupportedModel, Stage::Construction},
    Message{kScoreTokenMissing, Stage::Construction}, Message{kWordPieceNoUnk, Stage::Encoding},
    Message{kUnigramNoUnk, Stage::Encoding},         Message{kUnknownToken, Stage::Encoding},
    Message{kMergedNotInVocab, Stage::Encoding},     Message{kNotConstructed, Stage::Encoding},
};

}  // namespace runeforge::messages
