/*
 * Builds the in-process services that the settlement benchmarks talk to and drives many concurrent
 * players against them. The constructor wires canned replies and a counter that rises with each
 * bet record written. RunSettlement then starts one coroutine per player, all drawing on one
 * shared spin budget, and waits first for the players and then for that counter to catch up with
 * the spins.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>
#include <utility>
#include <vector>

#include "backend/micros/notification/notification.h"
#include "backend/micros/task/task.h"
#include "backend/micros/waterpool/waterpool.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "slot_bench.h"
#include "slots/slotcommon/usermanager/usermanager.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/fake_slot_sink.h"
#include "testkit/redis_server.h"
#include "testkit/service_harness.h"

namespace tidedeck::slotbench {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string ExampleRoot() { return TIDEDECK_SOURCE_DIR; }

// Member order matters: core and db are constructed from harness, and pool needs the address of a
// redis that already exists. Destruction runs in reverse, so this object's hold on the pool goes
// before the server does.
struct SettleFakes::Impl {
  testkit::ServiceHarness& harness = testkit::ServiceHarness::Get();
  testkit::FakeCore core{harness};
  testkit::FakeDbEngine db{harness};
  testkit::RedisServer redis;
  std::shared_ptr<redis::Pool> pool = std::make_shared<redis::Pool>(redis::Options{.address = redis.Address()});
};

SettleFakes::SettleFakes() : impl_(std::make_unique<Impl>()), records_(std::make_shared<std::atomic<std::int64_t>>(0)) {
  auto& h = impl_->harness;
  for (const char* s : {"task", "notification", "waterpool"}) h.Register(s);
  auto& host = h.Host();
  host.SetRecording(false);
  impl_->core.SetRecording(false);
  impl_->db.SetRecording(false);
  host.Handle<micros::task::Request_Action, micros::task::Response>(
      "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
  host.Handle<micros::notification::Request_AddNotification, micros::notification::Response>(
      "notification", "AddNotification", [](const auto&, auto& p) { return p.RetCode = 1, Error(); });
  // These replies stay as default-constructed, unlike the two handlers above, which set a field
  // before returning.
  for (const char* m : {"AddBet", "ReducePool", "GetControlType"})
    host.Handle<micros::waterpool::Request, micros::waterpool::Response>("waterpool", m,
                                                                          [](const auto&, auto&) { return Error(); });
  // Both calls report the same fixed amount, so the jackpot does not move however many spins
  // modify it.
  impl_->core.Answer("GetJackpotAmount", coreservice::Response{.RetCode = 2'000'000});
  impl_->core.Answer("ModifyJackpot", coreservice::Response{.RetCode = 2'000'000});
  // The lambda holds its own shared_ptr to the counter, so the count stays valid for as long as
  // the observer exists.
  impl_->db.Observe([records = records_](const testkit::FakeDbEngine::Sent& sent) {
    if (sent.proc == "Game_BetRecord_Write") records->fetch_add(1);
  });

  sink = std::make_shared<testkit::FakeSlotSink>();
  slotcommon::usermanager::Options o;
  o.is_chip_room = [s = sink] { return s->IsChipRoom(); };
  o.pool = impl_->pool;
  users = std::make_shared<slotcommon::usermanager::slotusermgr>(std::move(o));
}

// Defined here because deleting impl_ needs the complete Impl, which the header only declares.
SettleFakes::~SettleFakes() = default;

SettleFakes& Fakes() {
  static SettleFakes fakes;
  return fakes;
}

namespace {

// The deadline is tested first, so a late player takes nothing from the budget. With a budget of 2
// and three players, two spins run and each player then fails once, leaving -3. Spin and budget
// are references and must outlive the coroutine.
asio::awaitable<void> Player(const SpinOnce& spin, std::int64_t userId, std::atomic<std::int64_t>& budget,
                             Clock::time_point deadline) {
  while (Clock::now() < deadline && budget.fetch_sub(1) > 0) co_await spin(userId);
}

}  // namespace

void RunSettlement(benchmark::State& state, SettleFakes& fakes, const SpinOnce& spin, int players,
                   std::int64_t firstUserId, std::int64_t maxSpins, std::chrono::seconds maxTime) {
  // 2^50 gold each, far above what 20000 spins at a bet of 1000 can stake.
  for (int p = 0; p < players; ++p) fakes.sink->AddUser(firstUserId + p, std::int64_t{1} << 50);
  // The counter is shared by the runs and never reset, so this run's records are the difference
  // from here.
  const std::int64_t recordsBefore = fakes.BetRecords();
  std::int64_t spins = 0;
  double drainMs = 0, seconds = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> budget{maxSpins};
    std::atomic<int> done{0};
    const auto start = Clock::now();
    for (int p = 0; p < players; ++p) {
      auto ex = runtime::Default().Next().get_executor();
      // The completion handler also runs when a player ends by an exception; otherwise the wait
      // below would not finish. That wait also keeps budget and done alive until the last player
      // has ended.
      asio::co_spawn(ex, Player(spin, firstUserId + p, budget, start + maxTime), [&done](std::exception_ptr) { ++done; });
    }
    while (done.load() < players) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto spun = Clock::now();
    // An overdrawn budget counts as zero: -3 left of 2 still gives 2 spins, while 5000 left of
    // 20000 gives 15000.
    spins = maxSpins - std::max<std::int64_t>(budget.load(), 0);
    spins = std::min(spins, maxSpins);
    // The records come from tasks: wait for them, bounded.
    while (fakes.BetRecords() - recordsBefore < spins && Clock::now() < spun + maxTime)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto end = Clock::now();
    drainMs = std::chrono::duration<double, std::milli>(end - spun).count();
    // Covers spinning and draining, each bounded by maxTime, so slow record writing lowers
    // spins_per_s.
    seconds = std::chrono::duration<double>(end - start).count();
  }
  state.counters["spins"] = static_cast<double>(spins);
  state.counters["spins_per_s"] = static_cast<double>(spins) / seconds;
  state.counters["drain_ms"] = drainMs;
  // Fewer records than spins means the bounded wait ended before all were counted.
  state.counters["records"] = static_cast<double>(fakes.BetRecords() - recordsBefore);
}

}  // namespace tidedeck::slotbench
