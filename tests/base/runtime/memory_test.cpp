#include "base/runtime/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "testkit/resident.h"

namespace tidedeck::runtime {
namespace {

// What a burst of sessions leaves: many small blocks freed around a few that stay. malloc
// keeps those pages; the return hands them back, and does nothing while no more was freed.
TEST(ReturnFreeMemory, HandsBackThePagesABurstFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for malloc's arenas";
#endif
  ReturnFreeMemory(0);  // start from a returned heap
  std::vector<std::unique_ptr<char[]>> kept;
  std::size_t before = 0, peak = 0;
  std::thread burst([&] {  // a thread of its own, so an arena of its own, as a worker has
    before = testkit::ResidentBytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 32 * 1024; ++i) {
      blocks.emplace_back(new char[1000]);
      std::fill_n(blocks.back().get(), 1000, char(i));
    }
    peak = testkit::ResidentBytes();
    for (std::size_t i = 0; i < blocks.size(); i += 64) kept.push_back(std::move(blocks[i]));
    blocks.clear();
  });
  burst.join();
  ASSERT_GT(peak, before + (24u << 20));
  const std::size_t freed = testkit::ResidentBytes();
  EXPECT_GT(freed, before + (20u << 20));  // malloc holds on to it

  EXPECT_TRUE(ReturnFreeMemory());
  EXPECT_LT(testkit::ResidentBytes(), freed - (20u << 20));
  EXPECT_FALSE(ReturnFreeMemory());
}

}  // namespace
}  // namespace tidedeck::runtime
