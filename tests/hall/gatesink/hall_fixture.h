#pragma once
// The hall's sink behind a real gate on loopback, real WebSocket players, and the fakes of the
// platform: the core service, the database engine and the micro-services on the harness host.
// Players log in through a small login component that fills the record from the request.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/money/money.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userlabel/userlabel.h"
#include "base/codec/json.h"
#include "base/user/user_info.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "gate/gate/client.h"
#include "gate/gate/gate.h"
#include "gate/gate/login.h"
#include "gate/gate/gate_fixture.h"
#include "gate/message/message.h"
#include "hall/gatesink/sink.h"
#include "hall/gatesink/user.h"
#include "slots/slotcommon/manager/manager.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/fake_notification.h"
#include "testkit/seen_log.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"
#include "testkit/ws_client.h"

namespace tidedeck::gatesink {

struct HallLoginIn {
  std::int64_t UserID = 0;
  std::int64_t Gold = 0;
  std::int64_t Bank = 0;
  std::string UTMSource;
};
BOOST_DESCRIBE_STRUCT(HallLoginIn, (), (UserID, Gold, Bank, UTMSource))

// "login" {"UserID","Gold","Bank","UTMSource"}: fills the record, replies "ok", then reports
// the login to the gate (the order of the real logins: the reply goes out first).
class HallLogins final : public gate::Logins {
 public:
  boost::asio::awaitable<void> Login(std::shared_ptr<gate::client> session, std::string msg,
                                     std::string data) override {
    HallLoginIn in;
    codec::json::Unmarshal(data, in);
    auto& info = *session->userInfo();
    info.SetUserId(in.UserID);
    info.SetUserNickName("p" + std::to_string(in.UserID));
    info.SetUserGold(in.Gold);
    info.SetUserBankamount(in.Bank);
    info.SetUTMSource(in.UTMSource);
    info.SetUserSession("secret-token-" + std::to_string(in.UserID));
    if (guest_.exchange(false)) info.GetUserInfo_Login(1, 1, 0, 0, 0, false);  // sets the guest flag
    message::BaseMsg reply;
    reply.Msg = msg;
    reply.Data = "ok";
    session->WriteMsg(msg, reply);
    session->gate().userLogined(session->UserIndex(), in.UserID);
    co_return;
  }
  // The next login is a guest's.
  void NextGuest(bool guest) { guest_ = guest; }

  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<gate::client>, std::string, std::string) override {
    co_return;
  }
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<gate::client>, std::string, std::string) override {
    co_return;
  }
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<gate::client>, std::int64_t, std::string) override {
    co_return true;
  }

 private:
  std::atomic<bool> guest_{false};
};

// A slot manager that records what the hall tells it and routes names holding "zorquinslot".
class RecordingSlots final : public slotcommon::manager::SlotManager {
 public:
  boost::asio::awaitable<void> OnUserLogined(std::int64_t userId) override {
    Record("login " + std::to_string(userId));
    co_return;
  }
  void OnUserExit(std::int64_t userId) override { Record("exit " + std::to_string(userId)); }
  boost::asio::awaitable<bool> OnGameMessage(std::int64_t userId, std::string msg, std::string data) override {
    Record("message " + std::to_string(userId) + " " + msg);
    co_return msg.find("zorquinslot") != std::string::npos;
  }
  std::string GetConfigByCmd(std::string data) override { return "read " + data; }
  std::string WriteConfigByCmd(std::string data) override { return "ok"; }
  std::optional<std::vector<std::string>> GetConfigList(std::string gameName) override {
    return std::vector<std::string>{gameName + ".json"};
  }

  std::vector<std::string> Seen() const { return seen_.Lines(); }

 private:
  void Record(std::string s) { seen_.Record(std::move(s)); }
  testkit::SeenLog seen_;
};

using gate::Envelope;

// A player's connection that keeps every message it read.
struct Player {
  testkit::WSClient ws;
  std::vector<message::BaseMsg> got;

  void Send(const std::string& name, const std::string& data) { ASSERT_FALSE(ws.Send(Envelope(name, data))); }
  // Reads until a message of that name arrives; its Data, or nullopt after the time-out.
  std::optional<std::string> Next(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto [text, err] = ws.Read(std::max(left, std::chrono::milliseconds(1)));
      if (err) return std::nullopt;
      message::BaseMsg m;
      codec::json::Unmarshal(text, m);
      got.push_back(m);
      if (m.Msg == name) return m.Data;
    }
    return std::nullopt;
  }
  // The names of the messages read, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& m : got) names.push_back(m.Msg);
    return names;
  }
  // A ping answered proves that every message sent before it was handled.
  void RoundTrip() {
    Send("ping", "sync");
    ASSERT_TRUE(Next("ping").has_value());
  }
};

class HallFixture : public ::testing::Test {
 protected:
  HallFixture() {
    for (const char* s : {"money", "task", "notification", "userlabel", "userservices", "game"}) harness_.Register(s);
    auto& host = harness_.Host();
    host.Handle<micros::task::Request_Action, micros::task::Response>(
        "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
    host.Handle<micros::userlabel::Request_TriggerEvent, micros::notification::Response>(
        "userlabel", "TriggerEvent", [](const auto&, auto&) { return Error(); });
    host.Handle<micros::notification::Request_AddNotification, micros::notification::Response>(
        "notification", "AddNotification", [](const auto&, auto& p) { return p.RetCode = 1, Error(); });
    host.Handle<micros::money::Request_base, micros::money::Response_GetMoney>(
        "money", "GetMoney", [this](const auto& q, auto& p) {
          std::lock_guard lk(mu_);
          p.Success = true;
          p.Gold = balances_[q.UserId];
          return Error();
        });
    gate::SetLogins(logins_);
    slotcommon::manager::Set(slots_);
  }

  ~HallFixture() override {
    players_.clear();
    testkit::Eventually([] { return gate::GetUserCount() == 0; });
    slotcommon::manager::Set(nullptr);
  }

  void SetUp() override { Settings(0); }

  // The server settings of the hall kind, and the hall settings of the pushes.
  static void Settings(std::int64_t chipRoom, std::vector<std::int64_t> slotAdmins = {}) {
    config::Server server;
    server.IsChipRoom = chipRoom;
    server.ServerPort = 7000;
    server.VersionID = 12;
    server.SlotConfigAdmins = std::move(slotAdmins);
    config::SetServer(server);
  }

  void StartHall(SinkOptions options = {std::chrono::milliseconds(50), std::chrono::milliseconds(10)}) {
    sink_ = gatesink::Run(options);
    gate::StartOptions start;
    start.sink = sink_;
    start.addr = "127.0.0.1:0";
    start.monitor = false;
    gate_ = gate::Start(std::move(start));
  }

  // A connected player whose user exists in the sink.
  Player& Connect() {
    auto p = std::make_unique<Player>();
    const std::size_t before = sink_->Count();
    testkit::WSDialOptions options;
    options.port = gate_->Port();
    EXPECT_FALSE(p->ws.Connect(options));
    EXPECT_TRUE(testkit::Eventually([&] { return sink_->Count() > before; }));
    players_.push_back(std::move(p));
    return *players_.back();
  }

  static void Login(Player& p, std::int64_t userId, std::int64_t gold = 1000, std::int64_t bank = 0,
                    const std::string& utm = "") {
    p.Send("login", gofmt::Sprintf(R"({"UserID":%d,"Gold":%d,"Bank":%d,"UTMSource":"%s"})", userId, gold, bank, utm));
    ASSERT_EQ(p.Next("login"), "ok");
  }

  // The index of the player's connection in the gate (the newest connection with that user).
  static std::shared_ptr<UserInfo> Record(std::int64_t userId) { return gate::GetUserByUserId(userId); }

  void SetBalance(std::int64_t userId, std::int64_t gold) {
    std::lock_guard lk(mu_);
    balances_[userId] = gold;
  }

  // Calls of one method on the harness host.
  std::vector<testkit::FakeRpcHost::Call> Calls(const std::string& service, const std::string& method) const {
    std::vector<testkit::FakeRpcHost::Call> out;
    for (auto& c : harness_.Host().Calls())
      if (c.service == service && c.method == method) out.push_back(c);
    return out;
  }
  bool WaitForCalls(const std::string& service, const std::string& method, std::size_t n) const {
    return testkit::Eventually([&] { return Calls(service, method).size() >= n; });
  }

  testkit::ServiceHarness& harness_ = testkit::ServiceHarness::Get();
  testkit::FakeCore core_;
  testkit::FakeDbEngine db_;
  std::shared_ptr<HallLogins> logins_ = std::make_shared<HallLogins>();
  std::shared_ptr<RecordingSlots> slots_ = std::make_shared<RecordingSlots>();
  std::shared_ptr<GateSink> sink_;
  std::shared_ptr<gate::Gate> gate_;
  std::vector<std::unique_ptr<Player>> players_;
  std::mutex mu_;
  std::map<std::int64_t, std::int64_t> balances_;
};

}  // namespace tidedeck::gatesink
