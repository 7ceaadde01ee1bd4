#include "base/utils/periodic.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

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
  std::atomic<int> rounds{0}, ended{0};
  Every(stop, 5ms, [&]() -> boost::asio::awaitable<void> {
    if (++rounds == 2) throw std::runtime_error("round two broke");
    co_return;
  }, {.name = "test rounds", .ended = [&] { ++ended; }});
  ASSERT_TRUE(testkit::Eventually([&] { return rounds.load() >= 4; }));
  EXPECT_EQ(logs.Count("task test rounds ended by a fault: round two broke"), 1);
  stop->Stop();
  // A round already due may still finish; then the task ends.
  ASSERT_TRUE(testkit::Eventually([&] { return ended.load() == 1; }));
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

// A coroutine round that takes a while: how many run at once, and how many ran.
struct SlowRounds {
  std::atomic<int> running{0}, most{0}, rounds{0};
  Round Make(std::chrono::milliseconds length) {
    return [this, length]() -> boost::asio::awaitable<void> {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, length);
      co_await t.async_wait(boost::asio::use_awaitable);
      --running;
      ++rounds;
    };
  }
};

// By default the next wait starts when a round ends, so rounds never overlap; armed before the
// round, a slow round does not hold the next one back. Either way `ended` comes once, only
// after the round in progress at the stop has finished.
TEST(PeriodicTest, OverlapOnlyWhenArmedBeforeTheRoundAndEndedAfterTheLastRound) {
  runtime::Runtime rt(2);
  for (bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "armed before the round" : "armed after the round");
    auto stop = std::make_shared<StopSignal>(rt.At(0).get_executor());
    SlowRounds slow;
    std::atomic<int> ended{0};
    std::atomic<int> running_at_end{-1};
    Every(stop, 5ms, slow.Make(40ms),
          {.name = "slow", .arm_before_round = armed, .ended = [&] {
             running_at_end = slow.running.load();
             ++ended;
           }});
    ASSERT_TRUE(testkit::Eventually([&] { return slow.rounds.load() >= 3; }));
    stop->Stop();
    ASSERT_TRUE(testkit::Eventually([&] { return ended.load() == 1; }));
    EXPECT_EQ(running_at_end.load(), 0);
    if (armed)
      EXPECT_GT(slow.most.load(), 1);
    else
      EXPECT_EQ(slow.most.load(), 1);
    const int rounds = slow.rounds.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(slow.rounds.load(), rounds);
    EXPECT_EQ(ended.load(), 1);
  }
}

// A signal stopped before the first round or the first wait: no round, and the task still
// reports its end.
TEST(PeriodicTest, StoppedBeforeTheFirstRound) {
  for (bool at_once : {true, false}) {
    runtime::Runtime rt(1);
    auto stop = std::make_shared<StopSignal>(rt.At(0).get_executor());
    stop->Stop();
    std::atomic<int> rounds{0}, ended{0};
    Every(stop, 1ms, [&](Done done) {
      ++rounds;
      done();
    }, {.first_at_once = at_once, .ended = [&] { ++ended; }});
    ASSERT_TRUE(testkit::Eventually([&] { return ended.load() == 1; })) << at_once;
    EXPECT_EQ(rounds.load(), 0);
  }
}

// Completion rounds: done may come later from another thread; a round that throws before it
// called done is logged and the task goes on; the period is read before every wait.
TEST(PeriodicTest, CompletionRoundsAndAPeriodReadPerRound) {
  runtime::Runtime rt(2);
  testkit::LogCapture logs;
  auto stop = std::make_shared<StopSignal>(rt.At(0).get_executor());
  std::atomic<int> rounds{0};
  std::vector<std::chrono::milliseconds> periods{1ms, 1ms, 1ms, 1h};
  std::atomic<std::size_t> reads{0};
  Every(stop, 1h, [&](Done done) {
    const int n = ++rounds;
    if (n == 1) throw std::runtime_error("first tick broke");
    std::thread([done] { done(); }).detach();
  }, {.name = "ticks", .period_of_round = [&]() -> std::chrono::nanoseconds {
        return periods[std::min(reads++, periods.size() - 1)];
      }});
  // The fourth wait is an hour long: three rounds, then none. Its period is read once the third
  // round's done came from its thread.
  ASSERT_TRUE(testkit::Eventually([&] { return rounds.load() == 3; }));
  ASSERT_TRUE(testkit::Eventually([&] { return reads.load() >= 4u; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rounds.load(), 3);
  EXPECT_EQ(reads.load(), 4u);
  EXPECT_EQ(logs.Count("task ticks ended by a fault: first tick broke"), 1);
  stop->Stop();
}

}  // namespace
}  // namespace tidedeck::utils
