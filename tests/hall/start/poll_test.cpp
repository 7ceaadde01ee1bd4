// The chip-room address report against a fake game service, with a short period.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "backend/micros/game/game.h"
#include "gate/config/server.h"
#include "hall/start/start.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::start {
namespace {

using namespace std::chrono_literals;
namespace game = micros::game;

struct Reports {
  std::mutex mu;
  std::vector<game::Request_GamePolling> got;
  std::size_t Size() {
    std::lock_guard lk(mu);
    return got.size();
  }
};

std::shared_ptr<Reports> ServeGame() {
  auto reports = std::make_shared<Reports>();
  auto& h = testkit::ServiceHarness::Get();
  h.Register(game::kService);
  h.Host().Handle<game::Request_GamePolling, game::Response>(
      game::kService, "GamePolling", [reports](const game::Request_GamePolling& q, game::Response&) {
        std::lock_guard lk(reports->mu);
        reports->got.push_back(q);
        return Error();
      });
  return reports;
}

// True once no report came for a while: a chain that still runs reports every period, which
// is shorter. A report already on its way when the chain ended may still come in first, late
// on a loaded machine.
bool FallsQuiet(Reports& reports) {
  return testkit::Eventually(
      [&] {
        const std::size_t n = reports.Size();
        std::this_thread::sleep_for(200ms);
        return reports.Size() == n;
      },
      10s);
}

void Publish(std::int64_t chip_room, std::string cert = "") {
  config::Server s;
  s.IsChipRoom = chip_room;
  s.ServerIP = "10.1.2.3";
  s.ServerPort = 8123;
  s.CertFile = cert;
  config::SetServer(s);
}

TEST(PollAddrToService, ReportsOnlyInChipRoomsAndRearmsEachPeriod) {
  auto reports = ServeGame();
  auto stop = std::make_shared<std::atomic<bool>>(false);

  for (std::int64_t room : {0, -1}) {
    Publish(room);
    pollAddrToService({.period = 20ms, .stop = stop});
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports->Size(), 0u);

  // A chip room: once at once, then each period; always "wss", also without certificates.
  Publish(1);
  pollAddrToService({.period = 50ms, .stop = stop});
  ASSERT_TRUE(testkit::Eventually([&] { return reports->Size() >= 4; }, 5s));
  stop->store(true);
  EXPECT_TRUE(FallsQuiet(*reports));
  std::lock_guard lk(reports->mu);
  for (const auto& r : reports->got) {
    EXPECT_EQ(r.Addr, "wss://10.1.2.3:8123");
    EXPECT_EQ(r.Players, 0);  // no gate, no session
  }
}

TEST(PollAddrToService, LeavingTheChipRoomEndsTheChain) {
  auto reports = ServeGame();
  Publish(1);
  pollAddrToService({.period = 30ms});
  ASSERT_TRUE(testkit::Eventually([&] { return reports->Size() >= 2; }, 5s));
  Publish(0);
  EXPECT_TRUE(FallsQuiet(*reports));
}

}  // namespace
}  // namespace tidedeck::start
