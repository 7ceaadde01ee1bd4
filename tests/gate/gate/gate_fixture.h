#pragma once
// The gate on loopback with a recording application, real WebSocket clients, the fake core
// service and the fake database engine; a login component that logs a session in as the user
// id it is sent.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/codec/json.h"
#include "base/user/user_info.h"
#include "gate/gate/client.h"
#include "gate/gate/gate.h"
#include "gate/gate/login.h"
#include "gate/message/message.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/seen_log.h"
#include "testkit/test_sink.h"
#include "testkit/wait.h"
#include "testkit/ws_client.h"

namespace tidedeck::gate {

struct TestLoginIn {
  std::int64_t UserID = 0;
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(TestLoginIn, (), (UserID, Gold))

// "login" {"UserID":n,"Gold":g}: the record becomes user n with gold g and token "tok<n>", the
// reply is "ok", and the gate is told of the login. checkSection records its arguments.
class TestLogins final : public Logins {
 public:
  boost::asio::awaitable<void> Login(std::shared_ptr<client> session, std::string msg, std::string data) override {
    TestLoginIn in;
    codec::json::Unmarshal(data, in);
    auto& info = *session->userInfo();
    info.SetUserId(in.UserID);
    info.SetUserNickName("p" + std::to_string(in.UserID));
    info.SetUserGold(in.Gold);
    info.SetUserSession("tok" + std::to_string(in.UserID));
    session->SetLoginGold(in.Gold);
    // The gate hears of the login before the player does, so a test that logs another
    // session in right after the reply finds this one's displacement walk done.
    session->gate().userLogined(session->UserIndex(), in.UserID);
    message::BaseMsg reply;
    reply.Msg = msg;
    reply.Data = "ok";
    session->WriteMsg(msg, reply);
    co_return;
  }
  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<client> session, std::string msg,
                                           std::string data) override {
    Record(msg + " " + data);
    co_return;
  }
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<client> session, std::string msg,
                                            std::string data) override {
    Record(msg + " " + data);
    co_return;
  }
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<client>, std::int64_t userId,
                                            std::string token) override {
    Record("checkSection " + std::to_string(userId) + " " + token);
    co_return true;
  }

  std::vector<std::string> Seen() const { return seen_.Lines(); }

 private:
  void Record(std::string s) { seen_.Record(std::move(s)); }
  testkit::SeenLog seen_;
};

inline std::string Envelope(const std::string& name, const std::string& data) {
  message::BaseMsg m;
  m.Msg = name;
  m.Data = data;
  return codec::json::Marshal(m);
}

class GateFixture : public ::testing::Test {
 protected:
  GateFixture() { SetLogins(logins_); }

  void TearDown() override {
    clients_.clear();
    EXPECT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; })) << GetUserCount();
    SetSessionTimings({});
  }

  void StartGate() {
    StartOptions options;
    options.sink = sink_;
    options.addr = "127.0.0.1:0";
    options.monitor = false;
    gate_ = Start(std::move(options));
  }

  // A new client whose session has been reported to the application.
  testkit::WSClient& Connect() {
    auto c = std::make_unique<testkit::WSClient>();
    std::size_t entered = sink_->Count("OnUserEnter");
    testkit::WSDialOptions options;
    options.port = gate_->Port();
    EXPECT_FALSE(c->Connect(options));
    EXPECT_TRUE(sink_->WaitFor("OnUserEnter", entered + 1));
    clients_.push_back(std::move(c));
    return *clients_.back();
  }

  // Logs the connection in as userId and reads the reply.
  static void Login(testkit::WSClient& c, std::int64_t userId, std::int64_t gold = 1000) {
    auto [reply, err] = c.Exchange(Envelope("login", R"({"UserID":)" + std::to_string(userId) + R"(,"Gold":)" +
                                                         std::to_string(gold) + "}"));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(reply, Envelope("login", "ok"));
  }

  // Sends a ping and gives the next message read (the echo, when nothing came before it).
  static std::string PingThrough(testkit::WSClient& c, const std::string& data = "p") {
    auto [reply, err] = c.Exchange(Envelope("ping", data));
    EXPECT_FALSE(err) << err.Message();
    return reply;
  }

  std::shared_ptr<testkit::TestSink> sink_ = std::make_shared<testkit::TestSink>();
  std::shared_ptr<TestLogins> logins_ = std::make_shared<TestLogins>();
  testkit::FakeDbEngine db_;
  testkit::FakeCore core_;
  std::shared_ptr<Gate> gate_;
  std::vector<std::unique_ptr<testkit::WSClient>> clients_;
};

}  // namespace tidedeck::gate
