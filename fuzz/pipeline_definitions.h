// Small definition files in the shapes of the published families (BERT's
// WordPiece with its normalizer and template, GPT-2's byte-level BPE,
// a Metaspace Unigram with byte fallback), for the targets that fuzz what a
// loaded pipeline is given rather than the file itself.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "pipeline/tokenizer/tokenizer.h"

namespace fuzz {

inline constexpr std::array<std::string_view, 3> kPipelineDefinitions = {
    R"({"version":"1.0",
"truncation":null,
"padding":null,
"added_tokens":[{"id":0,"content":"[UNK]","single_word":false,"lstrip":false,"rstrip":false,
"normalized":false,"special":true,"control":false},{"id":1,"content":"[CLS]","single_word":false,
"lstrip":false,"rstrip":false,"normalized":false,"special":true,"control":false},
{"id":2,"content":"[SEP]","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,
"special":true,"control":false},{"id":9,"content":"<x>","single_word":true,"lstrip":true,"rstrip":false,
"normalized":true,"special":false,"control":false}],
"normalizer":{"type":"BertNormalizer","clean_text":true,"handle_chinese_chars":true,"strip_accents":null,
"lowercase":true},
"pre_tokenizer":{"type":"BertPreTokenizer"},
"post_processor":{"type":"TemplateProcessing","single":[{"SpecialToken":{"id":"[CLS]","type_id":0}},
{"Sequence":{"id":"A","type_id":0}},{"SpecialToken":{"id":"[SEP]","type_id":0}}],
"pair":[{"Sequence":{"id":"A","type_id":0}},{"SpecialToken":{"id":"[SEP]","type_id":0}},
{"Sequence":{"id":"B","type_id":1}}],"special_tokens":{"[CLS]":{"id":"[CLS]","ids":[1],"tokens":["[CLS]"]},
"[SEP]":{"id":"[SEP]","ids":[2],"tokens":["[SEP]"]}}},
"decoder":{"type":"WordPiece","prefix":"##","cleanup":true},
"model":{"type":"WordPiece","unk_token":"[UNK]","continuing_subword_prefix":"##","max_input_chars_per_word":12,
"vocab":{"[UNK]":0,"[CLS]":1,"[SEP]":2,"a":3,"##b":4,"ab":5,",":6,"!":7,"##a":8,"<x>":9,"\u4e00":10,"e":11}}})",
    R"({"version":"1.0",
"truncation":null,
"padding":null,
"added_tokens":[{"id":8,"content":"<|end|>","single_word":false,"lstrip":false,"rstrip":false,
"normalized":false,"special":true,"control":false}],
"normalizer":null,
"pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":true,"use_regex":true},
"post_processor":{"type":"ByteLevel","add_prefix_space":true,"trim_offsets":false,"use_regex":true},
"decoder":{"type":"ByteLevel","add_prefix_space":true,"trim_offsets":true,"use_regex":true},
"model":{"type":"BPE","dropout":null,"unk_token":null,"continuing_subword_prefix":null,
"end_of_word_suffix":null,"fuse_unk":false,"byte_fallback":false,"ignore_merges":false,
"vocab":{"a":0,"b":1,"\u0120":2,"ab":3,"\u0120a":4,"\u0120ab":5,"\u00c3":6,"\u00a9":7},
"merges":["a b","\u0120 a","\u0120a b"]}})",
    R"({"version":"1.0",
"truncation":null,
"padding":null,
"added_tokens":[{"id":0,"content":"<unk>","single_word":false,"lstrip":false,"rstrip":false,
"normalized":false,"special":true,"control":false},{"id":1,"content":"</s>","single_word":false,
"lstrip":false,"rstrip":false,"normalized":false,"special":true,"control":false}],
"normalizer":{"type":"Sequence","normalizers":[{"type":"NFKC"},{"type":"Replace","pattern":{"Regex":" {2,}"},
"content":" "}]},
"pre_tokenizer":{"type":"Metaspace","replacement":"\u2581","prepend_scheme":"always","split":true},
"post_processor":{"type":"TemplateProcessing","single":[{"Sequence":{"id":"A","type_id":0}},
{"SpecialToken":{"id":"</s>","type_id":0}}],"pair":[{"Sequence":{"id":"A","type_id":0}},
{"Sequence":{"id":"B","type_id":1}}],"special_tokens":{"</s>":{"id":"</s>","ids":[1],"tokens":["</s>"]}}},
"decoder":{"type":"Sequence","decoders":[{"type":"Replace","pattern":{"String":"\u2581"},"content":" "},
{"type":"ByteFallback"},{"type":"Fuse"},{"type":"Strip","content":" ","start":1,"stop":0}]},
"model":{"type":"Unigram","unk_id":0,"byte_fallback":true,"vocab":[["<unk>",0.0],["</s>",0.0],["<0x41>",0.0],
["<0xC3>",0.0],["<0xA9>",0.0],["\u2581",-1.0],["a",-2.0],["b",-2.5],["\u2581ab",-1.5],["ab",-3.0]]}})",
};

// The definitions, loaded once; `select` picks one.
inline const tokenizer::Tokenizer& pipeline_definition(std::uint8_t select) {
  // A function-local static is initialized on the first call only, so parsing is paid once per
  // process and later inputs reuse the same tokenizers. The references handed out stay valid until
  // the static is destroyed at exit.
  static const auto loaded = [] {
    std::array<std::unique_ptr<tokenizer::Tokenizer>, kPipelineDefinitions.size()> all;
    for (std::size_t i = 0; i < all.size(); ++i) {
      auto result = tokenizer::load_text(std::string(kPipelineDefinitions[i]));
      if (!result.ok()) {
        // The view borrows from the error inside result, which lives until the end of this
        // iteration. It carries no terminating NUL of its own, hence the explicit length in the
        // format.
        const std::string_view why = result.error().render();
        std::fprintf(stderr, "%.*s\n", static_cast<int>(why.size()), why.data());
      }
      // Checked after the message is printed, so that a definition that fails to load has its
      // reason on stderr first.
      FUZZ_CHECK(result.ok());
      // Ownership passes to the array; result is not read again.
      all[i] = std::move(result).value();
    }
    return all;
  }();
  // The remainder makes every byte a valid index: 0, 3 and 129 pick WordPiece, 1 picks BPE and 2
  // picks Unigram. Callers can therefore use the high bits of the same byte as flags and still
  // reach each definition.
  return *loaded[select % loaded.size()];
}

}  // namespace fuzz
