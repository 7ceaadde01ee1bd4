#include "slots/slotcommon/random.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace tidedeck::slotcommon {
namespace {

// One seed gives one sequence; draws stay inside their range and cover it evenly enough that
// a wrong reduction (a modulo of the low bits, an off-by-one) would show.
TEST(RngTest, SeededSequenceAndRanges) {
  Rng a(42), b(42), c(43);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Next(), b.Next());
  EXPECT_NE(Rng(42).Next(), c.Next());

  Rng rng(7);
  std::array<int, 6> seen{};
  for (int i = 0; i < 60000; ++i) {
    auto v = rng.Intn(6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
    ++seen[static_cast<std::size_t>(v)];
  }
  for (int n : seen) EXPECT_NEAR(n, 10000, 500);
  EXPECT_EQ(rng.Intn(1), 0);
  EXPECT_EQ(rng.Intn(0), 0);
  EXPECT_EQ(rng.Intn(-3), 0);
  for (int i = 0; i < 1000; ++i) {
    double f = rng.Float64();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
}

// After SeedAll a thread's engine starts over from the new seed; two threads draw different
// sequences.
TEST(RngTest, SeedAllReseedsEveryThreadApart) {
  SeedAll(99);
  const auto first = ThreadRng().Next();
  SeedAll(99);
  EXPECT_EQ(ThreadRng().Next(), first);
  std::uint64_t other = 0;
  std::thread([&] { other = ThreadRng().Next(); }).join();
  EXPECT_NE(other, first);
}

}  // namespace
}  // namespace tidedeck::slotcommon
