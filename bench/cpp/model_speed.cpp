// Times the pipeline's model stage alone: every whitespace-separated word of
// a corpus through encode_piece, one thread, best of five passes. Used by
// bench/model_speed.py beside the reference tokenizer's model on the same
// words.
//
//   model_speed DEFINITION CORPUS [PASSES]  ->  "<seconds> <pieces> <ids>" on stdout
//
// With MODEL_SPEED_PIECES set, CORPUS holds the pieces themselves, each
// ended by a NUL byte (bench/model_speed.py cuts them the way each family's
// pre-tokenizer does, near enough for timing).
//
// The time is the thread's CPU time, which a busy machine's preemptions do
// not inflate the way they inflate the clock.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/definition/json_value.h"
#include "pipeline/models/model.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: model_speed DEFINITION CORPUS [PASSES]\n");
    return 2;
  }
  auto document = definition::parse_json_document(read_file(argv[1]));
  if (!document.ok()) {
    std::fprintf(stderr, "%s\n", std::string(document.error().render()).c_str());
    return 1;
  }
  auto model = models::decode_model(document.value(), *definition::find_member(document.value().root, "model"));
  if (!model.ok()) {
    std::fprintf(stderr, "%s\n", std::string(model.error().render()).c_str());
    return 1;
  }
  const std::string corpus = read_file(argv[2]);
  std::vector<std::string> pieces;
  const bool given_pieces = std::getenv("MODEL_SPEED_PIECES") != nullptr;
  const auto separates = [&](char c) { return given_pieces ? c == '\0' : is_space(c); };
  for (std::size_t pos = 0; pos < corpus.size();) {
    while (pos < corpus.size() && separates(corpus[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < corpus.size() && !separates(corpus[pos])) ++pos;
    if (pos == start) break;
    pieces.push_back(corpus.substr(start, pos - start));  // raw: a byte-level model spells its pieces itself
  }
  double best = 1e30;
  std::size_t id_count = 0;
  const int passes = argc == 4 ? std::atoi(argv[3]) : 5;
  for (int pass = 0; pass < passes; ++pass) {
    models::Scratch scratch;
    std::vector<std::uint32_t> ids;
    ids.reserve(pieces.size() * 2);
    const double start = thread_seconds();
    for (const std::string& piece : pieces) {
      if (!models::encode_piece(model.value(), piece, scratch, ids).ok()) return 1;
    }
    const double seconds = thread_seconds() - start;
    best = std::min(best, seconds);
    id_count = ids.size();
  }
  std::printf("%.6f %zu %zu\n", best, pieces.size(), id_count);
  return 0;
}
