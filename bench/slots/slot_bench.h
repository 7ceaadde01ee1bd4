#pragma once
// The slot benchmark's shared parts. Each game adds one file beside this one with two kinds of
// figures:
//   - its pure result draw on one thread with the example settings of the repository's
//     slotconf/ (no money, no sends): results per second;
//   - spins per second through its whole message path and the common layer's settlement,
//     against in-process stand-ins of the hall and the platform (SettleFakes).
//
//   build/bench/slots/slot_bench                           # every figure
//   taskset -c 2 build/bench/slots/slot_bench --benchmark_filter=Draw   # one core
//
// Every loop is bounded in count and time; traffic stays on loopback.

#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tidedeck::testkit {
class FakeSlotSink;
}
namespace tidedeck::slotcommon::usermanager {
class slotusermgr;
}

namespace tidedeck::slotbench {

// The directory holding the example "slotconf".
std::string ExampleRoot();

// The hall's sink (players with plenty of gold), the core service, the database engine, the
// task, notification and water-pool services (no control) and a redis-server for the slot user
// manager, all in this process. One per benchmark run.
class SettleFakes {
 public:
  SettleFakes();
  ~SettleFakes();
  SettleFakes(const SettleFakes&) = delete;
  SettleFakes& operator=(const SettleFakes&) = delete;

  std::shared_ptr<testkit::FakeSlotSink> sink;
  std::shared_ptr<slotcommon::usermanager::slotusermgr> users;
  // Bet records written so far (the settlement's record task, the last of its work).
  std::int64_t BetRecords() const { return records_->load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<std::atomic<std::int64_t>> records_;
};

// The run's one set of fakes, made at the first use (every game's settlement shares it).
SettleFakes& Fakes();

// One spin of a player, as the player's request task would run it.
using SpinOnce = std::function<boost::asio::awaitable<void>(std::int64_t userId)>;

// Runs `players` players spinning one spin after another until maxSpins spins
// or maxTime, then waits for the bet records of all of them. Reports spins_per_s (all spins
// over the whole time, records included) and drain_ms (the wait for the records after the last
// spin).
void RunSettlement(benchmark::State& state, SettleFakes& fakes, const SpinOnce& spin, int players,
                   std::int64_t firstUserId,
                   std::int64_t maxSpins = 20000, std::chrono::seconds maxTime = std::chrono::seconds(20));

}  // namespace tidedeck::slotbench
