// Developer tool: the throughput of one stage of the whole-file pipeline on
// one thread, without Python, for profiling (perf record -e cpu-clock, or
// valgrind --tool=callgrind) and for before/after figures of a change.
//
//   stage_bench [--stage pre|pipeline] [--rounds N] [--cold] DEFINITION.json TEXT...
//
// `pre` decodes only the file's pre-tokenization and cuts each input into
// pieces; `pipeline` loads the whole tokenizer and encodes each input
// (special tokens off). Each text is measured twice, as the benchmark feeds
// the oracle: streamed in pieces of about 1 MB cut at line ends, and as its
// lines (split at "\n", the "\n" dropped) one call each. Figures are MB of
// input per second of the thread's CPU time (which a busy machine's
// preemptions do not inflate), the median and the best of the rounds.
// Rounds follow a first one that warms the caches (the word cache too),
// unless `--cold`: then each workload runs once, on a tokenizer loaded
// afresh for it, so that the figure is a new tokenizer's first pass (for
// a before/after figure, compare many fresh processes taking turns).
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/definition/json_value.h"
#include "pipeline/pre-tokenizers/pre_tokenizer.h"
#include "pipeline/tokenizer/tokenizer.h"
#include "vocab-ir/file_reader.h"

namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

struct Options {
  bool whole_pipeline = false;
  int rounds = 5;
  bool cold = false;
  std::string definition;
  std::vector<std::string> texts;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stage" && i + 1 < argc) {
      const std::string_view stage = argv[++i];
      if (stage != "pre" && stage != "pipeline") return false;
      options.whole_pipeline = stage == "pipeline";
    } else if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cold") {
      options.cold = true;
    } else if (options.definition.empty()) {
      options.definition = arg;
    } else {
      options.texts.emplace_back(arg);
    }
  }
  return !options.definition.empty() && !options.texts.empty();
}

// Whole lines joined into pieces of at least kPieceBytes (the last may be short).
std::vector<std::string_view> stream_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', std::min(text.size(), start + kPieceBytes - 1));
    end = end == std::string_view::npos ? text.size() : end + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// One stage over many inputs; `checksum` keeps the work observable.
struct Stage {
  const pre_tokenizers::PreTokenizer* pre_tokenizer = nullptr;
  const tokenizer::Tokenizer* whole = nullptr;
  pre_tokenizers::Pieces pieces;
  std::vector<std::uint32_t> ids;
  std::atomic<bool> stop{false};
  std::uint64_t checksum = 0;

  bool run(std::string_view input) {
    if (whole) {
      const runeforge::Status status = tokenizer::encode(*whole, input, nullptr, {.add_special_tokens = false}, stop, ids);
      if (!status.ok()) return report(status.error());
      checksum += ids.size();
      return true;
    }
    pieces.bytes.clear();
    pieces.ends.clear();
    const runeforge::Status status = pre_tokenizers::pre_tokenize(*pre_tokenizer, input, true, pieces);
    if (!status.ok()) return report(status.error());
    checksum += pieces.ends.size();
    return true;
  }

  static bool report(const runeforge::ErrorChain& error) {
    const std::string_view message = error.render();
    std::fprintf(stderr, "stage_bench: %.*s\n", static_cast<int>(message.size()), message.data());
    return false;
  }
};

int fail(const runeforge::ErrorChain& error) {
  Stage::report(error);
  return 1;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// MB/s of each round over `inputs`; empty on an error.
std::vector<double> measure(Stage& stage, const std::vector<std::string_view>& inputs, std::size_t bytes,
                            int rounds, bool cold) {
  std::vector<double> rates;
  for (int round = cold ? 0 : -1; round < (cold ? 1 : rounds); ++round) {  // round -1 warms the caches
    const double start = thread_seconds();
    for (const std::string_view input : inputs) {
      if (!stage.run(input)) return {};
    }
    const double seconds = thread_seconds() - start;
    if (round >= 0) rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
  }
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: stage_bench [--stage pre|pipeline] [--rounds N] [--cold] DEFINITION.json TEXT...\n");
    return 2;
  }
  Stage stage;
  std::unique_ptr<tokenizer::Tokenizer> whole;
  pre_tokenizers::PreTokenizer pre_tokenizer;
  // Loads the stage afresh: its buffers and the word cache start empty.
  const auto load = [&]() -> runeforge::Status {
    stage.ids = {};
    if (options.whole_pipeline) {
      RUNEFORGE_TRY(whole, tokenizer::load_file(options.definition));
      stage.whole = whole.get();
      return runeforge::Status::success();
    }
    RUNEFORGE_TRY(std::string json, vocab_ir::read_vocab_file(options.definition));
    RUNEFORGE_TRY(const definition::JsonDocument document, definition::parse_json_document(std::move(json)));
    static const definition::JsonValue kNull;
    const definition::JsonValue* value = definition::find_member(document.root, "pre_tokenizer");
    RUNEFORGE_TRY(pre_tokenizer, pre_tokenizers::decode_pre_tokenizer(document, value ? *value : kNull));
    stage.pre_tokenizer = &pre_tokenizer;
    return runeforge::Status::success();
  };
  if (!options.cold) {
    if (const runeforge::Status loaded = load(); !loaded.ok()) return fail(loaded.error());
  }
  for (const std::string& path : options.texts) {
    auto text = vocab_ir::read_vocab_file(path);
    if (!text.ok()) return fail(text.error());
    const std::string_view bytes = text.value();
    const std::pair<const char*, std::vector<std::string_view>> workloads[] = {
        {"stream", stream_pieces(bytes)},
        {"lines", lines_of(bytes)},
    };
    for (const auto& [name, inputs] : workloads) {
      if (options.cold) {
        if (const runeforge::Status loaded = load(); !loaded.ok()) return fail(loaded.error());
      }
      std::vector<double> rates = measure(stage, inputs, bytes.size(), options.rounds, options.cold);
      if (rates.empty()) return 1;
      std::sort(rates.begin(), rates.end());
      std::printf("%-40s %-7s median %8.1f MB/s  best %8.1f MB/s\n", path.c_str(), name, rates[rates.size() / 2],
                  rates.back());
    }
  }
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(stage.checksum));
  return 0;
}
