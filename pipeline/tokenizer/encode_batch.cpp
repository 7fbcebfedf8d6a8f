#include "pipeline/tokenizer/encode_batch.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include <pthread.h>

#include "module/exception_state.h"
#include "pipeline/tokenizer/encode_driver.h"

namespace tokenizer {
namespace {

struct Block {
  std::size_t worker = 0;  // whose buffer holds the ids
  std::size_t start = 0;   // where they start in it
  std::optional<runeforge::ErrorChain> error;
};

struct Worker {
  std::vector<std::uint32_t> ids;  // of every text of its blocks, in order
};

struct Batch {
  const Tokenizer* tokenizer;
  std::span<const std::string_view> texts;
  std::span<const std::optional<std::string_view>> pairs;  // empty, or one per text
  EncodeOptions options;
  const std::atomic<bool>* stop;
  std::size_t block_size;
  std::vector<Block> blocks;
  std::vector<std::size_t> lengths;  // ids per text
  std::vector<Worker> workers;
  std::atomic<std::size_t> next_block{0};
  std::atomic<bool> failed{false};
};

void run_worker(Batch& batch, std::size_t index) {
  Worker& worker = batch.workers[index];
  ScratchLease lease(batch.tokenizer->scratch);
  for (;;) {
    if (batch.failed.load(std::memory_order_relaxed)) return;
    const std::size_t b = batch.next_block.fetch_add(1, std::memory_order_relaxed);
    if (b >= batch.blocks.size()) return;
    Block& block = batch.blocks[b];
    block.worker = index;
    block.start = worker.ids.size();
    const std::size_t first = b * batch.block_size;
    const std::size_t last = std::min(first + batch.block_size, batch.texts.size());
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t before = worker.ids.size();
      const std::string_view* pair = batch.pairs.empty() || !batch.pairs[i] ? nullptr : &*batch.pairs[i];
      runeforge::Status status = encode_with(*batch.tokenizer, batch.texts[i], pair, batch.options,
                                             lease.get(), *batch.stop, worker.ids);
      if (!status.ok()) {
        block.error.emplace(std::move(status).error());
        batch.failed.store(true, std::memory_order_relaxed);
        return;
      }
      batch.lengths[i] = worker.ids.size() - before;
    }
  }
}

struct ThreadStart {
  Batch* batch;
  std::size_t index;
  std::exception_ptr failure;  // std::bad_alloc, the one exception the core lets through
};

// Exhausted memory on a worker is carried to the calling thread, which
// rethrows it after every worker has joined.
void* thread_main(void* argument) {
  ThreadStart* start = static_cast<ThreadStart*>(argument);
  try {
    run_worker(*start->batch, start->index);
  } catch (...) {
    start->failure = std::current_exception();
    start->batch->failed.store(true, std::memory_order_relaxed);
  }
  return nullptr;
}

// A new thread readies itself to throw first (module/exception_state.h):
// one that cannot takes no block, which leaves its share to the calling
// thread and the others.
void* new_thread_main(void* argument) {
  if (!ready_exception_state()) return nullptr;
  return thread_main(argument);
}

}  // namespace

runeforge::Status encode_texts(const Tokenizer& tokenizer, std::span<const std::string_view> texts,
                               std::span<const std::optional<std::string_view>> pairs, EncodeOptions options,
                               unsigned threads, const std::atomic<bool>& stop, std::vector<std::uint32_t>& ids,
                               std::vector<std::size_t>& offsets) {
  ids.clear();
  offsets.assign(1, 0);
  if (texts.empty()) return runeforge::Status::success();
  // More threads than cores only add scratch buffers (megabytes each) and
  // contention, so the machine's cores bound any count asked for.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t count = std::min({threads != 0 ? std::size_t{threads} : cores, cores, texts.size()});
  Batch batch{&tokenizer, texts, pairs, options, &stop, 1, {}, {}, {}};
  // About sixteen blocks per thread balance the load; blocks of up to 64
  // texts keep the counter off the hot path for short texts.
  batch.block_size = std::clamp<std::size_t>(texts.size() / (count * 16), 1, 64);
  batch.blocks.resize((texts.size() + batch.block_size - 1) / batch.block_size);
  batch.lengths.assign(texts.size(), 0);
  batch.workers.resize(count);
  std::vector<ThreadStart> starts(count);
  std::vector<pthread_t> handles;
  handles.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    starts[i] = ThreadStart{&batch, i, nullptr};
    pthread_t handle;
    if (pthread_create(&handle, nullptr, new_thread_main, &starts[i]) != 0) break;
    handles.push_back(handle);
  }
  ThreadStart own{&batch, 0, nullptr};
  thread_main(&own);
  for (const pthread_t handle : handles) pthread_join(handle, nullptr);
  if (own.failure) std::rethrow_exception(own.failure);
  for (std::size_t i = 1; i <= handles.size(); ++i) {
    if (starts[i].failure) std::rethrow_exception(starts[i].failure);
  }

  for (Block& block : batch.blocks) {
    if (block.error) return std::move(*block.error);
  }
  if (stop.load(std::memory_order_relaxed)) return interrupted();
  offsets.resize(texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) offsets[i + 1] = offsets[i] + batch.lengths[i];
  ids.resize(offsets.back());
  for (std::size_t b = 0; b < batch.blocks.size(); ++b) {
    const std::size_t first = b * batch.block_size;
    const std::size_t last = std::min(first + batch.block_size, texts.size());
    const std::size_t length = offsets[last] - offsets[first];
    if (length == 0) continue;
    const std::uint32_t* from = batch.workers[batch.blocks[b].worker].ids.data() + batch.blocks[b].start;
    std::memcpy(ids.data() + offsets[first], from, length * sizeof(std::uint32_t));
  }
  return runeforge::Status::success();
}

}  // namespace tokenizer
