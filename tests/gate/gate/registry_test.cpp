#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <functional>
#include <thread>

#include "base/monitor/monitor.h"
#include "gate_fixture.h"
#include "testkit/await.h"
#include "base/utils/task.h"
#include "testkit/log_capture.h"

namespace tidedeck::gate {
namespace {

using namespace std::chrono_literals;
using testkit::TestSink;
namespace db = testkit::db;

const std::string kLogout = Envelope("logout", R"({"ErrorMsg":"账号已在其他地方登录，请留意账号安全!"})");

class RegistryTest : public GateFixture {
 protected:
  // Index of the op's first call from the start, or -1.
  std::ptrdiff_t Position(const std::string& op) const {
    auto ops = sink_->Ops();
    auto it = std::find(ops.begin(), ops.end(), op);
    return it == ops.end() ? -1 : it - ops.begin();
  }
};

TEST_F(RegistryTest, IndicesCountUpAlsoAfterTheFirstLeft) {
  StartGate();
  auto& first = Connect();
  ASSERT_FALSE(first.Close());
  ASSERT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; }));
  auto& second = Connect();
  EXPECT_EQ(PingThrough(second), Envelope("ping", "p"));
  EXPECT_EQ(sink_->Ops(), (std::vector<std::string>{"OnUserEnter 1", "OnUserExit 1", "OnUserEnter 2"}));
  EXPECT_TRUE(GetUserInfo(2));
  EXPECT_EQ(GetUserInfo(2)->GetUserIndex(), 2);
  // Robot sessions draw from the same counter.
  EXPECT_EQ(gate_->GenUserIndex(), 3);
}

TEST_F(RegistryTest, SendMessageAndLookUps) {
  StartGate();
  auto& c = Connect();
  testkit::LogCapture logs;
  EXPECT_TRUE(SendMessage(1, "bankIn", R"({"Gold":5})"));
  auto [got, err] = c.Read();
  ASSERT_FALSE(err);
  EXPECT_EQ(got, Envelope("bankIn", R"({"Gold":5})"));
  EXPECT_EQ(GetUserIP(1), "127.0.0.1");
  EXPECT_EQ(GetUserCount(), 1);

  // An index without a session.
  EXPECT_FALSE(SendMessage(7, "bankIn", "x"));
  EXPECT_EQ(sink_->Count("OnUserExit", 7), 1u);
  EXPECT_EQ(logs.Count("[D]gate.SendMessage failed 7,bankIn"), 1) << logs.Text();
  EXPECT_EQ(GetUserIP(7), "");
  EXPECT_EQ(logs.Count("[D]gate.GetUserIP failed 7"), 1);
  EXPECT_FALSE(GetEventChannel(7));
  EXPECT_EQ(logs.Count("[D]gate.GetEventChannel failed 7"), 1);
  EXPECT_FALSE(KickUser(7));
  EXPECT_EQ(logs.Count("[D]Gate.kickUser userIndex[7] not exist"), 1);
  EXPECT_FALSE(GetUserInfo(7));

  // A session that has ended: OnUserExit once from its teardown, once from the failed send.
  ASSERT_FALSE(c.Close());
  ASSERT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; }));
  EXPECT_FALSE(SendMessage(1, "bankIn", "x"));
  EXPECT_EQ(sink_->Count("OnUserExit", 1), 2u);
}

TEST_F(RegistryTest, KickUserClosesAfterWhatIsQueued) {
  StartGate();
  auto& c = Connect();
  ASSERT_TRUE(SendMessage(1, "bye", "1"));
  EXPECT_TRUE(KickUser(1));
  auto [got, err] = c.Read();
  EXPECT_EQ(got, Envelope("bye", "1"));
  auto [none, closed] = c.Read(3s);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(sink_->WaitFor("OnUserExit", 1, 1));
}

TEST_F(RegistryTest, RobotSessionsHaveNoConnection) {
  StartGate();
  auto& player = Connect();
  std::int32_t index = gate_->GenUserIndex();
  auto robot = NewClient(index, nullptr, gate_, true);
  testkit::Await(robot->Run());  // registers and returns
  EXPECT_EQ(sink_->Count("OnUserEnter", index), 1u);
  auto info = GetUserInfo(index);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsRobot());
  EXPECT_EQ(GetUserIP(index), "127.0.0.1");
  EXPECT_TRUE(SendMessage(index, "x", "y"));
  EXPECT_TRUE(robot->WriteMsg("x", message::BaseMsg{"x", "y"}));

  gate_->broadcastData("news", "1");
  auto [got, err] = player.Read();
  EXPECT_EQ(got, Envelope("news", "1"));

  // A kick ends a robot at once.
  EXPECT_TRUE(KickUser(index));
  EXPECT_EQ(sink_->Count("OnUserExit", index), 1u);
  EXPECT_TRUE(testkit::Eventually([] { return GetUserCount() == 1; }));
  EXPECT_FALSE(GetUserInfo(index));
}

TEST_F(RegistryTest, FindsPlayersByUserId) {
  StartGate();
  auto& a = Connect();
  Connect();
  Login(a, 42);
  auto info = GetUserByUserId(42);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetUserIndex(), 1);
  EXPECT_FALSE(GetUserByUserId(43));

  // The lookup follows the records as their user ids change, and the lowest index wins.
  GetUserInfo(2)->SetUserId(43);
  EXPECT_EQ(GetUserByUserId(43)->GetUserIndex(), 2);
  GetUserInfo(2)->SetUserId(42);
  EXPECT_FALSE(GetUserByUserId(43));
  EXPECT_EQ(GetUserByUserId(42)->GetUserIndex(), 1);
  EXPECT_EQ(GetUserIndicesByUserId(42), (std::vector<std::int32_t>{1, 2}));
  GetUserInfo(1)->Clear();
  EXPECT_EQ(GetUserByUserId(42)->GetUserIndex(), 2);
  // Not logged in: found by the walk, as a record of user 0.
  EXPECT_EQ(GetUserByUserId(0)->GetUserIndex(), 1);

  // A session that ended is found no more, and leaves nothing indexed.
  ASSERT_FALSE(clients_[1]->Close());
  EXPECT_TRUE(testkit::Eventually([] { return !GetUserByUserId(42); }));
  EXPECT_TRUE(testkit::Eventually([] { return GetUserIndicesByUserId(42).empty(); }));
}

TEST_F(RegistryTest, NewerLoginDisplacesTheOlderSession) {
  StartGate();
  auto& older = Connect();
  auto& newer = Connect();
  testkit::LogCapture logs;
  Login(older, 42);
  Login(newer, 42);

  auto [got, err] = older.Read();
  ASSERT_FALSE(err);
  EXPECT_EQ(got, kLogout);
  EXPECT_EQ(logs.Count("[R]same user logout 42[p42] "), 1) << logs.Text();
  auto exit1 = Position("OnUserExit 1");
  ASSERT_GE(exit1, 0);
  EXPECT_LT(exit1, Position("OnUserLogined 2"));
  EXPECT_FALSE(GetUserInfo(1));
  EXPECT_EQ(GetUserByUserId(42)->GetUserIndex(), 2);

  // The older connection stays open and is still served; it has no user any more.
  EXPECT_EQ(PingThrough(older), Envelope("ping", "p"));
  ASSERT_FALSE(older.Send(Envelope("getInfo", "")));
  ASSERT_TRUE(sink_->WaitFor("OnGameMessage", 1, 1));
  EXPECT_EQ(sink_->Calls().back().userId, 0);

  // Its end reports the exit again and writes no records.
  ASSERT_FALSE(older.Close());
  ASSERT_TRUE(sink_->WaitFor("OnUserExit", 2, 1));
  std::this_thread::sleep_for(100ms);  // past the 50 ms of its teardown
  EXPECT_TRUE(db_.Calls().empty());
  EXPECT_EQ(GetUserCount(), 1);
}

TEST_F(RegistryTest, OneLoginDisplacesEverySessionOfTheUser) {
  StartGate();
  for (int i = 0; i < 4; ++i) Connect();
  GetUserInfo(1)->SetUserId(42);
  GetUserInfo(2)->SetUserId(42);
  GetUserInfo(3)->SetUserId(7);
  Login(*clients_[3], 42);
  for (int i : {0, 1}) {
    auto [got, err] = clients_[i]->Read();
    EXPECT_EQ(got, kLogout) << i;
  }
  EXPECT_EQ(PingThrough(*clients_[2]), Envelope("ping", "p"));
  EXPECT_FALSE(GetUserInfo(1));
  EXPECT_FALSE(GetUserInfo(2));
  EXPECT_EQ(GetUserInfo(3)->GetUserId(), 7);
  EXPECT_EQ(GetUserCount(), 2);
  EXPECT_LT(Position("OnUserExit 2"), Position("OnUserLogined 4"));
}

// A login of the user that reports whether it stood.
boost::asio::awaitable<void> LoginOf(std::shared_ptr<Gate> gate, std::int32_t index, std::int64_t userId,
                                     std::shared_ptr<std::atomic<int>> outcome) {
  const bool stood = co_await gate->userLogined(index, userId);
  *outcome = stood ? 1 : 0;
}


// The last step of a login is taken in its user's turn: while one login of user 42 is in it
// (its store step waits), a login of user 43 goes through, and a second login of user 42 waits
// for the first to end and then finds itself displaced by it.
TEST_F(RegistryTest, LoginsWaitOnlyForTheSameUser) {
  StartGate();
  for (int i = 0; i < 3; ++i) Connect();
  GetUserInfo(1)->SetUserId(42);
  GetUserInfo(2)->SetUserId(43);
  GetUserInfo(3)->SetUserId(42);

  // -1 until the login's step is over.
  auto other_user = std::make_shared<std::atomic<int>>(-1);
  auto same_user = std::make_shared<std::atomic<int>>(-1);
  bool other_user_in_time = false, same_user_waited = false;
  std::function<boost::asio::awaitable<void>()> ready = [&]() -> boost::asio::awaitable<void> {
    const auto ex = co_await boost::asio::this_coro::executor;
    utils::Go(ex, LoginOf(gate_, 2, 43, other_user), "other user's login");
    utils::Go(ex, LoginOf(gate_, 3, 42, same_user), "same user's login");
    for (int i = 0; i < 500 && *other_user < 0; ++i) co_await testkit::Sleep(10ms);
    other_user_in_time = *other_user >= 0;
    co_await testkit::Sleep(200ms);
    same_user_waited = *same_user < 0;
  };
  const bool first = testkit::Await(gate_->userLogined(1, 42, std::move(ready)));
  ASSERT_TRUE(testkit::Eventually([&] { return *same_user >= 0; }));
  EXPECT_TRUE(first);
  EXPECT_TRUE(other_user_in_time);
  EXPECT_EQ(*other_user, 1);
  EXPECT_TRUE(same_user_waited);
  EXPECT_EQ(*same_user, 0) << "displaced by the first";

  auto [got, err] = clients_[2]->Read();
  EXPECT_EQ(got, kLogout);
  EXPECT_FALSE(GetUserInfo(3));
  EXPECT_EQ(GetUserInfo(2)->GetUserId(), 43);
  EXPECT_EQ(GetUserByUserId(42)->GetUserIndex(), 1);
  EXPECT_LT(Position("OnUserExit 3"), Position("OnUserLogined 1"));
  EXPECT_GE(Position("OnUserLogined 2"), 0);
  EXPECT_EQ(Position("OnUserLogined 3"), -1);
}

TEST_F(RegistryTest, ChannelMessages) {
  StartGate();
  auto& player = Connect();
  auto& other = Connect();
  Login(player, 42, 1000);
  testkit::LogCapture logs;
  db_.Default("WS_AllUser_GetMyInfo", db::Json(R"([{"UserID":42,"Amount":5000,"ChipAmount":7}])"));
  const std::string refresh = R"({"Message":"RefreshGold","Data":"","UserID":42,"IPAddress":""})";

  // In the hall (game id 0) the account is read and nothing changes.
  testkit::Await(RecvChannelData(refresh));
  EXPECT_EQ(db_.Texts("WS_AllUser_GetMyInfo").size(), 1u);
  EXPECT_EQ(GetUserByUserId(42)->GetUserGold(), 1000);
  EXPECT_EQ(PingThrough(player), Envelope("ping", "p"));
  EXPECT_EQ(logs.Count("[D]RecvChannelData data = " + refresh), 1) << logs.Text();

  // A game server stores the balance and tells everybody.
  sink_->Configure([](TestSink::Settings& s) { s.GameID = 87; });
  testkit::Await(RecvChannelData(R"({"Message":"RefreshChip","UserID":42})"));
  EXPECT_EQ(GetUserByUserId(42)->GetUserGold(), 5000);
  EXPECT_EQ(GetUserByUserId(42)->GetChip(), 7);
  const std::string change =
      Envelope("Frame_UserScoreChange", R"({"UserId":42,"Gold":5000,"Chip":7,"DovrixGold":300000})");
  for (auto* c : {&player, &other}) {
    auto [got, err] = c->Read();
    EXPECT_EQ(got, change);
  }

  // A failed read, a player who is not here, a session without a user.
  db_.Push("WS_AllUser_GetMyInfo", db::CallFails());
  testkit::Await(RecvChannelData(refresh));
  EXPECT_EQ(logs.Count("[D]client.refreshGold failed"), 1);
  testkit::Await(RecvChannelData(R"({"Message":"RefreshGold","UserID":43})"));
  testkit::Await(RecvChannelData(R"({"Message":"RefreshGold","UserID":0})"));
  EXPECT_EQ(logs.Count("[D]user.refreshGold userId = 0"), 1);
  EXPECT_EQ(db_.Texts("WS_AllUser_GetMyInfo").size(), 3u);

  // Settings messages go to the application; others and broken texts are dropped.
  testkit::Await(RecvChannelData(R"({"Message":"RefreshRedisConfig","Data":"x"})"));
  testkit::Await(RecvChannelData(R"({"Message":"Other","Data":"y"})"));
  testkit::Await(RecvChannelData("not json"));
  EXPECT_EQ(logs.Count("[R]RecvChannelData Unmarshal data failed not json"), 1) << logs.Text();
  EXPECT_EQ(sink_->Count("OnPlatformConfig"), 1u);
  EXPECT_EQ(sink_->Ops().back(), "OnPlatformConfig x");
  EXPECT_EQ(PingThrough(other), Envelope("ping", "p"));
}

TEST_F(RegistryTest, SecretsOfChannelTextsStayOutOfTheLog) {
  StartGate();
  testkit::LogCapture logs;
  testkit::Await(RecvChannelData(R"({"Message":"RefreshRedisConfig","Data":"","Password":"hunter2"})"));
  testkit::Await(RecvChannelData(R"({"Message":1,"Token":"tok-secret"})"));
  // Settings texts travel as the Data string.
  testkit::Await(RecvChannelData(R"({"Message":"RefreshRedisConfig","Data":"{\"sms.accessSecret\":\"sms-secret\"}"})"));
  EXPECT_EQ(sink_->Ops().back(), R"(OnPlatformConfig {"sms.accessSecret":"sms-secret"})");
  EXPECT_EQ(logs.Text().find("sms-secret"), std::string::npos) << logs.Text();
  EXPECT_EQ(logs.Text().find("hunter2"), std::string::npos);
  EXPECT_EQ(logs.Text().find("tok-secret"), std::string::npos);
  EXPECT_EQ(logs.Count("RecvChannelData Unmarshal data failed"), 1);
}

TEST_F(RegistryTest, MonitorShowsTheSessions) {
  StartGate();
  Connect();
  Connect();
  auto page = boost::json::parse(monitor::DiagnosticJSON()).as_object();
  EXPECT_EQ(page.at("sessions").as_int64(), 2);
}

}  // namespace
}  // namespace tidedeck::gate
