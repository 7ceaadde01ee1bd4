#pragma once
// The hall's sink behind a real gate on loopback, real WebSocket players, and the fakes of the
// platform: the core service, the database engine and the micro-services on the harness host.
// Players log in through a small login component that fills the record from the request.
// The bodies are in hall_fixture.cpp, compiled once for the program.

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

// "login" {"UserID","Gold","Bank","UTMSource"}: fills the record, replies "ok", then reports
// the login to the gate (the order of the real logins: the reply goes out first).
class HallLogins final : public gate::Logins {
 public:
  boost::asio::awaitable<void> Login(std::shared_ptr<gate::client> session, std::string msg,
                                     std::string data) override;
  // The next login is a guest's.
  void NextGuest(bool guest) { guest_ = guest; }

  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<gate::client>, std::string, std::string) override;
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<gate::client>, std::string, std::string) override;
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<gate::client>, std::int64_t, std::string) override;

 private:
  std::atomic<bool> guest_{false};
};

// A slot manager that records what the hall tells it and routes names holding "zorquinslot".
class RecordingSlots final : public slotcommon::manager::SlotManager {
 public:
  boost::asio::awaitable<void> OnUserLogined(std::int64_t userId) override;
  void OnUserExit(std::int64_t userId) override;
  boost::asio::awaitable<bool> OnGameMessage(std::int64_t userId, std::string msg, std::string data) override;
  std::string GetConfigByCmd(std::string data) override;
  std::string WriteConfigByCmd(std::string data) override;
  std::optional<std::vector<std::string>> GetConfigList(std::string gameName) override;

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

  void Send(const std::string& name, const std::string& data);
  // Reads until a message of that name arrives; its Data, or nullopt after the time-out.
  std::optional<std::string> Next(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The names of the messages read, in order.
  std::vector<std::string> Names() const;
  // A ping answered proves that every message sent before it was handled.
  void RoundTrip();
};

class HallFixture : public ::testing::Test {
 protected:
  HallFixture();
  ~HallFixture() override;

  void SetUp() override { Settings(0); }

  // The server settings of the hall kind, and the hall settings of the pushes.
  static void Settings(std::int64_t chipRoom, std::vector<std::int64_t> slotAdmins = {});

  void StartHall(SinkOptions options = {std::chrono::milliseconds(50), std::chrono::milliseconds(10)});

  // A connected player whose user exists in the sink.
  Player& Connect();

  static void Login(Player& p, std::int64_t userId, std::int64_t gold = 1000, std::int64_t bank = 0,
                    const std::string& utm = "");

  // The index of the player's connection in the gate (the newest connection with that user).
  static std::shared_ptr<UserInfo> Record(std::int64_t userId) { return gate::GetUserByUserId(userId); }

  void SetBalance(std::int64_t userId, std::int64_t gold);

  // Calls of one method on the harness host.
  std::vector<testkit::FakeRpcHost::Call> Calls(const std::string& service, const std::string& method) const;
  bool WaitForCalls(const std::string& service, const std::string& method, std::size_t n) const;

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
