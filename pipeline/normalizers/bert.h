// BERT's normaliser: control characters removed and whitespace made a space,
// spaces around CJK ideographs, accents stripped (after NFD), lowercasing,
// each switched on its own.
#pragma once

#include <atomic>
#include <string>
#include <string_view>


namespace normalizers {

struct BertOptions {
  bool clean_text = true;
  bool handle_chinese_chars = true;
  bool strip_accents = true;  // the file's null already resolved to `lowercase`
  bool lowercase = true;
};

// Appends the normal form of `text` (valid UTF-8) to `out`; returns early,
// with part of it, once `stop` (if given) reads true.
void append_bert(const BertOptions& options, std::string_view text, std::string& out,
                 const std::atomic<bool>* stop = nullptr);

}  // namespace normalizers
