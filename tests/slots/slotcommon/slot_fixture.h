#pragma once
// The common slot layer against the fakes: a FakeSlotSink for the hall, the fake core service
// and database engine, the task, notification and water-pool services on the harness host, a
// real redis-server for the spin counts, settings files in a temporary directory and a manual
// clock.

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

  SlotFixture() {
    for (const char* s : {"task", "notification", "waterpool"}) harness_.Register(s);
    auto& host = harness_.Host();
    host.Handle<micros::task::Request_Action, micros::task::Response>(
        "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
    host.Handle<micros::notification::Request_AddNotification, micros::notification::Response>(
        "notification", "AddNotification", [](const auto&, auto& p) { return p.RetCode = 1, Error(); });
    for (const char* m : {"AddBet", "ReducePool"}) {
      host.Handle<micros::waterpool::Request, micros::waterpool::Response>(
          "waterpool", m, [](const auto&, auto&) { return Error(); });
    }
    host.Handle<micros::waterpool::Request, micros::waterpool::Response>(
        "waterpool", "GetControlType", [this](const auto&, auto& p) { return p.RetCode = control_.load(), Error(); });
  }

  void SetUp() override {
    redis_ = std::make_unique<testkit::RedisServer>();
    pool_ = std::make_shared<redis::Pool>(redis::Options{.address = redis_->Address()});
    WriteFile("newbieinfo.json", R"({"SetCount": 10, "LowestAmount": 10000000})");
    users_ = NewUsers();
    common_ = NewCommon(87, "ZorquinSlot", 5);
  }


  // A user manager on the test's Redis, files and clock; its settings loaded once (no timer).
  std::shared_ptr<usermanager::slotusermgr> NewUsers() {
    usermanager::Options o;
    o.is_chip_room = [sink = sink_] { return sink->IsChipRoom(); };
    o.pool = pool_;
    o.clock = clock_;
    o.whitelist_path = Path("whitelist.json");
    o.newbie_path = Path("newbieinfo.json");
    auto users = std::make_shared<usermanager::slotusermgr>(std::move(o));
    users->checkRemoveUser();
    return users;
  }

  std::shared_ptr<Slotcommon> NewCommon(std::int64_t gameId, std::string name, std::int64_t taxRate) {
    SlotcommonOptions o;
    o.clock = clock_;
    o.check_period = std::chrono::milliseconds(20);
    o.users = users_;
    return NewSlotCommon(sink_, gameId, std::move(name), taxRate, "zorquinslot", std::move(o));
  }

  std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
  void WriteFile(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }

  // The calls the harness host received during this test (it serves the whole program).
  std::vector<testkit::FakeRpcHost::Call> HostCalls() const {
    auto calls = harness_.Host().Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(hostStart_, calls.size())));
    return calls;
  }

  // The task actions reported for a player, in order: {action, progress}.
  std::vector<std::pair<std::int64_t, std::int64_t>> Actions(std::int64_t userId) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& c : HostCalls()) {
      if (c.service != "task" || c.method != "DoTaskAction") continue;
      auto q = c.Decode<micros::task::Request_Action>();
      EXPECT_EQ(q.Param.GameName, common_->GameName());
      if (q.UserId == userId) out.emplace_back(q.Action, q.Progress);
    }
    return out;
  }
  // The water-pool calls of this test (they carry no user id).
  std::vector<PoolCall> PoolCalls() const {
    std::vector<PoolCall> out;
    for (const auto& c : HostCalls())
      if (c.service == "waterpool") out.push_back({c.method, c.Decode<micros::waterpool::Request>()});
    return out;
  }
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
  std::vector<std::map<std::string, std::string>> DbCalls(const std::string& proc, std::int64_t userId) const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& sql : db_.Texts(proc)) {
      auto params = testkit::FakeDbEngine::Params(sql);
      if (params["@UserID"] == std::to_string(userId)) out.push_back(std::move(params));
    }
    return out;
  }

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
