#include "base/utils/periodic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/runtime/runtime.h"
#include "testkit/log_capture.h"
#include "testkit/wait.h"

namespace tidedeck::utils {
namespace {

using namespace std::chrono_literals;

// Rounds come one after another; a round that throws is logged and the next one still comes;
// after Stop no round starts.
TEST(PeriodicTest, RoundsUntilStoppedAndFaultsDoNotEndTheTask) {
  runtime::Runtime rt(2);
  testkit::LogCapture logs;
  auto stop = std::make_shared<StopSignal>(rt.At(0).get_executor());
  std::atomic<int> rounds{0};
  Every(stop, 5ms, [&]() -> boost::asio::awaitable<void> {
    if (++rounds == 2) throw std::runtime_error("round two broke");
    co_return;
  }, {.name = "test rounds"});
  ASSERT_TRUE(testkit::Eventually([&] { return rounds.load() >= 4; }));
  EXPECT_EQ(logs.Count("task test rounds ended by a fault: round two broke"), 1);
  stop->Stop();
  std::this_thread::sleep_for(20ms);  // a round already due may still finish
  const int after = rounds.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rounds.load(), after);
}

// first_at_once runs the first round without waiting a period.
TEST(PeriodicTest, FirstRoundAtOnce) {
  runtime::Runtime rt(1);
  auto stop = std::make_shared<StopSignal>(rt.At(0).get_executor());
  std::atomic<int> rounds{0};
  Every(stop, 1h, [&]() -> boost::asio::awaitable<void> {
    ++rounds;
    co_return;
  }, {.name = "once", .first_at_once = true});
  EXPECT_TRUE(testkit::Eventually([&] { return rounds.load() == 1; }));
  stop->Stop();
}

}  // namespace
}  // namespace tidedeck::utils
