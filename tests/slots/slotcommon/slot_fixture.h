#pragma once
// The common slot layer against the fakes: a FakeSlotSink for the hall, the fake core service
// and database engine, the task, notification and water-pool services on the harness host, a
// real redis-server for the spin counts, settings files in a temporary directory and a manual
// clock. The bodies are in slot_fixture.cpp, compiled once for the program.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/notification/notification.h"
#include "backend/micros/task/task.h"
#include "backend/micros/waterpool/waterpool.h"
#include "base/redis/redis.h"
#include "slots/slotcommon/clock.h"
#include "slots/slotcommon/slotcommon.h"
#include "slots/slotcommon/usermanager/usermanager.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/fake_slot_sink.h"
#include "testkit/redis_server.h"
#include "testkit/service_harness.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tidedeck::slotcommon {

class SlotFixture : public ::testing::Test {
 protected:
  struct PoolCall {
    std::string method;
    micros::waterpool::Request req;
  };

  SlotFixture();

  void SetUp() override;

  // A user manager on the test's Redis, files and clock; its settings loaded once (no timer).
  std::shared_ptr<usermanager::slotusermgr> NewUsers();

  std::shared_ptr<Slotcommon> NewCommon(std::int64_t gameId, std::string name, std::int64_t taxRate);

  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  void WriteFile(const std::string& name, const std::string& text) const;

  // The calls the harness host received during this test (it serves the whole program).
  std::vector<testkit::FakeRpcHost::Call> HostCalls() const;

  // The task actions reported for a player, in order: {action, progress}.
  std::vector<std::pair<std::int64_t, std::int64_t>> Actions(std::int64_t userId) const;
  // The water-pool calls of this test (they carry no user id).
  std::vector<PoolCall> PoolCalls() const;
  // The calls of a core command for a player.
  template <class Req>
  std::vector<Req> CoreCalls(const std::string& msg, std::int64_t userId) const {
    std::vector<Req> out;
    for (const auto& c : core_.Calls(msg)) {
      auto q = c.Decode<Req>();
      if (q.UserId == userId) out.push_back(q);
    }
    return out;
  }
  // The database texts of a procedure for a player, as parameter maps.
  std::vector<std::map<std::string, std::string>> DbCalls(const std::string& proc, std::int64_t userId) const;

  testkit::ServiceHarness& harness_ = testkit::ServiceHarness::Get();
  testkit::FakeCore core_;
  testkit::FakeDbEngine db_;
  testkit::TempDir dir_;
  std::unique_ptr<testkit::RedisServer> redis_;
  std::shared_ptr<redis::Pool> pool_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<testkit::FakeSlotSink> sink_ = std::make_shared<testkit::FakeSlotSink>();
  std::shared_ptr<usermanager::slotusermgr> users_;
  std::shared_ptr<Slotcommon> common_;
  std::atomic<std::int64_t> control_{0};
  const std::size_t hostStart_ = harness_.Host().CallCount();
};

}  // namespace tidedeck::slotcommon
