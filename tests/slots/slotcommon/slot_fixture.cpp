/*
 * Sets up a slot game's surroundings for tests: fake RPC services, a Redis server, settings files,
 * a user manager and a Slotcommon built on them. The constructor registers the RPC replies, and
 * SetUp then builds the rest in order of dependency. After a test has played, the query methods
 * decode the recorded RPC calls and SQL texts into values it can compare.
 */
#include "slots/slotcommon/slot_fixture.h"

#include <algorithm>
#include <fstream>

namespace tidedeck::slotcommon {

SlotFixture::SlotFixture() {
  for (const char* s : {"task", "notification", "waterpool"}) harness_.Register(s);
  auto& host = harness_.Host();
  // The comma expression fills the reply first and then returns an empty Error, which means
  // success.
  host.Handle<micros::task::Request_Action, micros::task::Response>(
      "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
  host.Handle<micros::notification::Request_AddNotification, micros::notification::Response>(
      "notification", "AddNotification", [](const auto&, auto& p) { return p.RetCode = 1, Error(); });
  for (const char* m : {"AddBet", "ReducePool"}) {
    host.Handle<micros::waterpool::Request, micros::waterpool::Response>(
        "waterpool", m, [](const auto&, auto&) { return Error(); });
  }
  // control_ is read when the call arrives, so a test can change the control type between calls
  // without registering the handler again.
  host.Handle<micros::waterpool::Request, micros::waterpool::Response>(
      "waterpool", "GetControlType", [this](const auto&, auto& p) { return p.RetCode = control_.load(), Error(); });
}

void SlotFixture::SetUp() {
  redis_ = std::make_unique<testkit::RedisServer>();
  pool_ = std::make_shared<redis::Pool>(redis::Options{.address = redis_->Address()});
  // Has to be written before NewUsers, whose checkRemoveUser call reads the settings files.
  WriteFile("newbieinfo.json", R"({"SetCount": 10, "LowestAmount": 10000000})");
  users_ = NewUsers();
  common_ = NewCommon(87, "ZorquinSlot", 5);
}

std::shared_ptr<usermanager::slotusermgr> SlotFixture::NewUsers() {
  usermanager::Options o;
  // Captures its own copy of the sink pointer, so the callback does not depend on the fixture's
  // member.
  o.is_chip_room = [sink = sink_] { return sink->IsChipRoom(); };
  o.pool = pool_;
  o.clock = clock_;
  o.whitelist_path = Path("whitelist.json");
  o.newbie_path = Path("newbieinfo.json");
  auto users = std::make_shared<usermanager::slotusermgr>(std::move(o));
  users->checkRemoveUser();
  return users;
}

std::shared_ptr<Slotcommon> SlotFixture::NewCommon(std::int64_t gameId, std::string name, std::int64_t taxRate) {
  SlotcommonOptions o;
  o.clock = clock_;
  o.check_period = std::chrono::milliseconds(20);
  // Takes the current users_, so that must be set before this is called.
  o.users = users_;
  return NewSlotCommon(sink_, gameId, std::move(name), taxRate, "zorquinslot", std::move(o));
}

void SlotFixture::WriteFile(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }

std::vector<testkit::FakeRpcHost::Call> SlotFixture::HostCalls() const {
  auto calls = harness_.Host().Calls();
  // Drops the calls recorded before hostStart_: with 3 of 5, the last two remain. The min keeps
  // the erase in range when fewer calls were recorded.
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(hostStart_, calls.size())));
  return calls;
}

std::vector<std::pair<std::int64_t, std::int64_t>> SlotFixture::Actions(std::int64_t userId) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& c : HostCalls()) {
    if (c.service != "task" || c.method != "DoTaskAction") continue;
    auto q = c.Decode<micros::task::Request_Action>();
    // Checked before the user filter, so an action sent for another user under a wrong game name
    // fails the test too. common_ must be set by then.
    EXPECT_EQ(q.Param.GameName, common_->GameName());
    if (q.UserId == userId) out.emplace_back(q.Action, q.Progress);
  }
  return out;
}

std::vector<SlotFixture::PoolCall> SlotFixture::PoolCalls() const {
  std::vector<PoolCall> out;
  for (const auto& c : HostCalls())
    if (c.service == "waterpool") out.push_back({c.method, c.Decode<micros::waterpool::Request>()});
  return out;
}

std::vector<std::map<std::string, std::string>> SlotFixture::DbCalls(const std::string& proc,
                                                                     std::int64_t userId) const {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& sql : db_.Texts(proc)) {
    auto params = testkit::FakeDbEngine::Params(sql);
    // A statement without @UserID yields an empty string here, which equals no number, so it is
    // skipped.
    if (params["@UserID"] == std::to_string(userId)) out.push_back(std::move(params));
  }
  return out;
}

}  // namespace tidedeck::slotcommon
