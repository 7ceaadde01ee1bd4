/*
 * Runs the shared steps of the gate tests: a login component that takes the user id it is sent
 * without checking it, and helpers that start a gate, connect WebSocket clients and exchange one
 * message. StartGate has to come first, because Connect asks the stored gate for its port; Login
 * and PingThrough then work on the client Connect returned. The sink ties the steps together, as
 * it shows when the gate has taken in a session.
 */
#include "gate/gate/gate_fixture.h"

namespace tidedeck::gate {

// The login coroutine below holds it in its frame, so it is not file-local (HACKING.md,
// "Unity build").
namespace gate_fixture {

struct TestLoginIn {
  std::int64_t UserID = 0;
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(TestLoginIn, (), (UserID, Gold))

}  // namespace gate_fixture

// For {"UserID":7,"Gold":1000} the record gets nickname "p7" and token "tok7", and the gold goes
// both into the record and to the session.
boost::asio::awaitable<void> TestLogins::Login(std::shared_ptr<client> session, std::string msg, std::string data) {
  gate_fixture::TestLoginIn in;
  codec::json::Unmarshal(data, in);
  auto& info = *session->userInfo();
  info.SetUserId(in.UserID);
  info.SetUserNickName("p" + std::to_string(in.UserID));
  info.SetUserGold(in.Gold);
  info.SetUserSession("tok" + std::to_string(in.UserID));
  session->SetLoginGold(in.Gold);
  // The gate hears of the login before the player does, so a test that logs another
  // session in right after the reply finds this one's displacement walk done.
  co_await session->gate().userLogined(session->UserIndex(), in.UserID);
  message::BaseMsg reply;
  reply.Msg = msg;
  reply.Data = "ok";
  session->WriteMsg(msg, reply);
  co_return;
}

boost::asio::awaitable<void> TestLogins::loginByIMei(std::shared_ptr<client> session, std::string msg,
                                                     std::string data) {
  Record(msg + " " + data);
  co_return;
}

boost::asio::awaitable<void> TestLogins::loginByToken(std::shared_ptr<client> session, std::string msg,
                                                      std::string data) {
  Record(msg + " " + data);
  co_return;
}

boost::asio::awaitable<bool> TestLogins::checkSection(std::shared_ptr<client>, std::int64_t userId,
                                                      std::string token) {
  Record("checkSection " + std::to_string(userId) + " " + token);
  co_return true;
}

// Clients go first: the user count can reach zero once their sessions have ended.
void GateFixture::TearDown() {
  clients_.clear();
  EXPECT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; })) << GetUserCount();
  SetSessionTimings({});
}

void GateFixture::StartGate() {
  StartOptions options;
  options.sink = sink_;
  // Port 0 lets the system pick a free port.
  options.addr = "127.0.0.1:0";
  options.monitor = false;
  gate_ = Start(std::move(options));
}

testkit::WSClient& GateFixture::Connect() {
  auto c = std::make_unique<testkit::WSClient>();
  // Counted before dialling, so with two earlier entries the wait is for the third.
  std::size_t entered = sink_->Count("OnUserEnter");
  testkit::WSDialOptions options;
  options.port = gate_->Port();
  EXPECT_FALSE(c->Connect(options));
  EXPECT_TRUE(sink_->WaitFor("OnUserEnter", entered + 1));
  clients_.push_back(std::move(c));
  // The vector holds pointers, so the reference survives its growth.
  return *clients_.back();
}

void GateFixture::Login(testkit::WSClient& c, std::int64_t userId, std::int64_t gold) {
  auto [reply, err] = c.Exchange(Envelope("login", R"({"UserID":)" + std::to_string(userId) + R"(,"Gold":)" +
                                                       std::to_string(gold) + "}"));
  // A failed ASSERT leaves this helper, not the calling test.
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(reply, Envelope("login", "ok"));
}

std::string GateFixture::PingThrough(testkit::WSClient& c, const std::string& data) {
  auto [reply, err] = c.Exchange(Envelope("ping", data));
  EXPECT_FALSE(err) << err.Message();
  return reply;
}

}  // namespace tidedeck::gate
