// The merge queue against the textbook heap of the BPE reference: the same
// random pushes, updates and pops, every popped entry compared. Ranks come
// from small ranges, so most entries tie and the sift rules alone decide the
// order; one queue is reused over growing and shrinking sizes, including
// sizes past the bound from which its arrays are huge-page mappings and
// sizes around the cache-line and depth-four groups of its layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "reference/bpe_reference.h"
#include "walker/merge_queue.h"
#include "walker/scratch_array.h"

namespace walker {
namespace {

// Pops and compares until the queue is empty. After each pop, like a
// merge, a few positions get new ranks: some near the popped one (which
// may have an entry already, and is updated in place), some anywhere.
void drain_and_compare(MergeQueue& queue, reference::Heap& literal, std::uint32_t positions, std::uint32_t ranks,
                       std::mt19937& rng) {
  const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
  std::uint32_t pushes_left = positions;  // bounds the run: every pop may add entries
  for (std::size_t pop = 0;; ++pop) {
    const std::optional<QueueEntry> got = queue.pop();
    const auto expected = literal.pop();
    ASSERT_EQ(got.has_value(), expected.has_value()) << "pop " << pop;
    if (!got) return;
    ASSERT_EQ(got->position, expected->first) << "pop " << pop;
    ASSERT_EQ(got->rank, expected->second) << "pop " << pop;
    for (std::uint32_t extra = below(3); extra > 0 && pushes_left > 0; --extra, --pushes_left) {
      const std::uint32_t near = got->position + below(5);
      const std::uint32_t position = below(2) == 0 && near < positions ? near : below(positions);
      const std::uint32_t rank = below(ranks);
      queue.push(position, rank);
      literal.push(position, rank);
    }
  }
}

// Seeds most positions in order, as the encoder does, then drains.
void run_case(MergeQueue& queue, std::uint32_t positions, std::uint32_t ranks, std::uint32_t seed) {
  std::mt19937 rng(seed);
  queue.reset(positions);
  reference::Heap literal;
  for (std::uint32_t position = 0; position < positions; ++position) {
    if (rng() % 8 == 0) continue;  // a pair without a rule
    const std::uint32_t rank = std::uniform_int_distribution<std::uint32_t>(0, ranks - 1)(rng);
    queue.push(position, rank);
    literal.push(position, rank);
  }
  drain_and_compare(queue, literal, positions, ranks, rng);
}

// The large sizes (below and past the mapping bound) take two rank ranges
// only, to keep the sanitizer run short.
TEST(MergeQueueDifferential, PopsMatchTheTextbookHeap) {
  constexpr std::uint32_t kMappedHeap = detail::kHugeFrom / sizeof(std::uint32_t);  // its arrays are mappings
  const std::vector<std::uint32_t> sizes = {1,    2,    3,     7,     8,      9,           15,    16,   17,
                                            31,   32,   33,    64,    255,    256,         257,   1000, 4096,
                                            4097, 5,    70000, 70001, 300000, kMappedHeap, 40000, 12};
  MergeQueue queue;
  std::uint32_t seed = 1;
  for (const std::uint32_t positions : sizes) {
    const std::vector<std::uint32_t> rank_ranges =
        positions > 100000 ? std::vector<std::uint32_t>{1, 5} : std::vector<std::uint32_t>{1, 2, 5, 40};
    for (const std::uint32_t ranks : rank_ranges) {
      SCOPED_TRACE(::testing::Message() << positions << " positions, " << ranks << " ranks, seed " << seed);
      ASSERT_NO_FATAL_FAILURE(run_case(queue, positions, ranks, seed++));
    }
  }
}

}  // namespace
}  // namespace walker
