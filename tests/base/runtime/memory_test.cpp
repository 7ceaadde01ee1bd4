#include "base/runtime/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tidedeck::runtime {
namespace {

std::size_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::size_t(std::atol(line.c_str() + 6)) * 1024;
  return 0;
}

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
    before = ResidentBytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 32 * 1024; ++i) {
      blocks.emplace_back(new char[1000]);
      std::fill_n(blocks.back().get(), 1000, char(i));
    }
    peak = ResidentBytes();
    for (std::size_t i = 0; i < blocks.size(); i += 64) kept.push_back(std::move(blocks[i]));
    blocks.clear();
  });
  burst.join();
  ASSERT_GT(peak, before + (24u << 20));
  const std::size_t freed = ResidentBytes();
  EXPECT_GT(freed, before + (20u << 20));  // malloc holds on to it

  EXPECT_TRUE(ReturnFreeMemory());
  EXPECT_LT(ResidentBytes(), freed - (20u << 20));
  EXPECT_FALSE(ReturnFreeMemory());
}

}  // namespace
}  // namespace tidedeck::runtime
