#pragma once
// The gate on loopback with a recording application, real WebSocket clients, the fake core
// service and the fake database engine; a login component that logs a session in as the user
// id it is sent. The bodies are in gate_fixture.cpp, compiled once for the program.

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

// "login" {"UserID":n,"Gold":g}: the record becomes user n with gold g and token "tok<n>", the
// reply is "ok", and the gate is told of the login. checkSection records its arguments.
class TestLogins final : public Logins {
 public:
  boost::asio::awaitable<void> Login(std::shared_ptr<client> session, std::string msg, std::string data) override;
  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<client> session, std::string msg,
                                           std::string data) override;
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<client> session, std::string msg,
                                            std::string data) override;
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<client>, std::int64_t userId,
                                            std::string token) override;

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

  void TearDown() override;

  void StartGate();

  // A new client whose session has been reported to the application.
  testkit::WSClient& Connect();

  // Logs the connection in as userId and reads the reply.
  static void Login(testkit::WSClient& c, std::int64_t userId, std::int64_t gold = 1000);

  // Sends a ping and gives the next message read (the echo, when nothing came before it).
  static std::string PingThrough(testkit::WSClient& c, const std::string& data = "p");

  std::shared_ptr<testkit::TestSink> sink_ = std::make_shared<testkit::TestSink>();
  std::shared_ptr<TestLogins> logins_ = std::make_shared<TestLogins>();
  testkit::FakeDbEngine db_;
  testkit::FakeCore core_;
  std::shared_ptr<Gate> gate_;
  std::vector<std::unique_ptr<testkit::WSClient>> clients_;
};

}  // namespace tidedeck::gate
