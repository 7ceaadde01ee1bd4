// A player's session in the hall: the guards and routes of the dispatch, the login work with
// its pushes and ticker.

#include <thread>

#include "hall/gatesink/hall_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::gatesink {
namespace {

class SessionTest : public HallFixture {
 protected:
  static void HallSettings(std::vector<std::string> thirdPayment) {
    config::HallConfig hall;
    hall.AdConfig = 3;
    hall.AdBannerClosed = 1;
    hall.IsAgentClosed = 0;
    hall.ThirdPaymentOpen = std::move(thirdPayment);
    config::SetHallConfig(hall);
  }
};

TEST_F(SessionTest, RequestsBeforeLoginAreRefusedQuietly) {
  StartHall();
  auto& p = Connect();
  testkit::LogCapture logs;
  p.Send("bankIn", R"({"Amount":5})");
  p.Send("getSlotConfig", R"({"ConfigName":"whitelist"})");
  p.RoundTrip();
  EXPECT_EQ(p.Names(), std::vector<std::string>{"ping"}) << "no reply before login";
  EXPECT_EQ(logs.Count("handleAuthMsg invalid msg = bankIn userIndex="), 1) << logs.Text();
  EXPECT_EQ(logs.Count("userId=0 u={"), 2) << logs.Text();
  // One line, the gate's, also at debug level where the hall once wrote its own as well.
  EXPECT_EQ(logs.Count("unhandled message bankIn  data {\"Amount\":5}"), 1) << logs.Text();
  EXPECT_TRUE(Calls("money", "BankIn").empty());

  // A name of 30000 bytes: the release line and the debug line keep its first 1024 bytes.
  const std::string name(30000, 'n');
  const std::string shown = name.substr(0, 1024) + "...(30000 bytes)";
  p.Send(name, "d");
  p.RoundTrip();
  EXPECT_EQ(logs.Count("[R]handleAuthMsg invalid msg = " + shown + " userIndex="), 1) << logs.Text().substr(0, 300);
  EXPECT_EQ(logs.Count("[D]unhandled message " + shown + "  data d"), 1);
  EXPECT_EQ(logs.Count(name.substr(0, 1025)), 0);
}

TEST_F(SessionTest, LoggedInRoutesAndUnlistedNames) {
  StartHall();
  auto& p = Connect();
  Login(p, 61);
  testkit::LogCapture logs;
  p.Send("getExchangeRateList", "x");
  EXPECT_EQ(p.Next("getExchangeRateList"), "");

  // Names for the slot games reach the slot manager after the first chain.
  p.Send("zorquinslotSpin", "{}");
  harness_.Register("badgeservice");  // a server to ask (its answer does not matter here)
  p.Send("getUserBadgeList", "{}");   // the slot manager first, then the second chain's badge receiver
  p.Send("noSuchRequest", "d");
  p.RoundTrip();
  EXPECT_TRUE(testkit::Eventually([&] {
    auto seen = slots_->Seen();
    return std::count(seen.begin(), seen.end(), "message 61 getUserBadgeList") == 1 &&
           std::count(seen.begin(), seen.end(), "message 61 zorquinslotSpin") == 1 &&
           std::count(seen.begin(), seen.end(), "message 61 noSuchRequest") == 1;
  }));
  EXPECT_EQ(logs.Count("unhandled message zorquinslotSpin"), 0);
  EXPECT_EQ(logs.Count("unhandled message getUserBadgeList"), 0);
  EXPECT_EQ(logs.Count("unhandled message noSuchRequest  data d"), 1) << logs.Text();
  // The session token stays out of every line.
  EXPECT_EQ(logs.Count("secret-token"), 0);
}

TEST_F(SessionTest, GuardsNameTheRecordWithoutItsToken) {
  StartHall();
  auto& p = Connect();
  Login(p, 0);  // a login that leaves user id 0
  testkit::LogCapture logs;
  p.Send("bankQuery", "");
  p.RoundTrip();
  EXPECT_EQ(logs.Count("handleAuthMsg invalid msg = bankQuery userIndex="), 1);
  EXPECT_EQ(logs.Count("userId=0 u={"), 1);
  EXPECT_EQ(logs.Count("secret-token"), 0) << logs.Text();
}

TEST_F(SessionTest, PushesAfterLoginInAGoldHall) {
  HallSettings({"google", "Partner"});
  StartHall();
  auto& p = Connect();
  Login(p, 62, 1000, 0, "Partner");
  EXPECT_EQ(p.Next("adconfig"), "3");
  EXPECT_EQ(p.Next("adbannerclosed"), "1");
  EXPECT_EQ(p.Next("agentclosed"), "0");
  EXPECT_EQ(p.Next("thirdPaymentOpen"), "1");
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"login", "adconfig", "adbannerclosed", "agentclosed",
                                                 "thirdPaymentOpen"}));
  ASSERT_TRUE(core_.WaitForCalls("OnUserEnter", 1));
  auto enter = core_.Calls("OnUserEnter")[0].Data;
  EXPECT_NE(enter.find("62"), std::string::npos);
  EXPECT_NE(enter.find("127.0.0.1"), std::string::npos);
  // The login task action after the delay, then the ticker's play time.
  ASSERT_TRUE(testkit::Eventually([&] {
    int login = 0, play = 0;
    for (auto& c : Calls("task", "DoTaskAction")) {
      auto a = c.Decode<micros::task::Request_Action>();
      if (a.UserId != 62) continue;
      if (a.Action == micros::task::TaskAction_login && a.Progress == 1) ++login;
      if (a.Action == micros::task::TaskAction_play_time && a.Progress == 10) ++play;
    }
    return login == 1 && play >= 2;
  }));
  EXPECT_EQ(slots_->Seen()[0], "login 62");
}

TEST_F(SessionTest, ThirdPaymentOnlyForAListedSource) {
  HallSettings({"Partner"});
  StartHall();
  auto& p = Connect();
  Login(p, 63, 1000, 0, "partner");  // the comparison is case-sensitive
  ASSERT_TRUE(p.Next("agentclosed").has_value());
  p.RoundTrip();
  const auto names = p.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "thirdPaymentOpen"), 0);
}

TEST_F(SessionTest, ChipRoomLoginHasNoPushesAndNoTicker) {
  Settings(1);
  HallSettings({"Partner"});
  StartHall();
  auto& p = Connect();
  Login(p, 64, 1000, 0, "Partner");
  ASSERT_TRUE(core_.WaitForCalls("OnUserEnter", 1));
  ASSERT_TRUE(testkit::Eventually([&] { return !slots_->Seen().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // four ticker periods
  p.RoundTrip();
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"login", "ping"}));
  EXPECT_EQ(sink_->Tickers(), 0);
  // (The harness is shared by the program's tests: a late call of an earlier test may be there.)
  for (const auto& c : Calls("task", "DoTaskAction"))
    EXPECT_NE(c.Decode<micros::task::Request_Action>().UserId, 64) << "no task action in a chip room";
}

TEST_F(SessionTest, ReloginKeepsOneTicker) {
  StartHall();
  auto& p = Connect();
  Login(p, 65);
  ASSERT_TRUE(testkit::Eventually([&] { return sink_->Tickers() == 1; }));
  Login(p, 65);
  Login(p, 66);
  ASSERT_TRUE(testkit::Eventually([&] { return core_.Calls("OnUserEnter").size() == 3; }));
  // The last login's task action is started right before its ticker: once it went out, that
  // ticker runs, and the earlier ones were stopped and end on their own.
  ASSERT_TRUE(testkit::Eventually([&] {
    for (const auto& c : Calls("task", "DoTaskAction")) {
      auto a = c.Decode<micros::task::Request_Action>();
      if (a.Action == micros::task::TaskAction_login && a.UserId == 66) return true;
    }
    return false;
  }));
  EXPECT_TRUE(testkit::Eventually([&] { return sink_->Tickers() == 1; })) << sink_->Tickers();
  // The ticker of the last login counts for its player.
  const std::size_t before = Calls("task", "DoTaskAction").size();
  ASSERT_TRUE(testkit::Eventually([&] {
    auto calls = Calls("task", "DoTaskAction");
    for (std::size_t i = before; i < calls.size(); ++i) {
      auto a = calls[i].Decode<micros::task::Request_Action>();
      if (a.Action == micros::task::TaskAction_play_time && a.UserId == 66) return true;
    }
    return false;
  }));
  p.ws.Close();
  EXPECT_TRUE(testkit::Eventually([&] { return sink_->Tickers() == 0; }));
}

// The secrets of a request's Data never reach a log line or standard output: before login, for a
// name that is not handled, and for names whose families blank them themselves.
TEST_F(SessionTest, SecretsOfRequestsStayOutOfTheLog) {
  StartHall();
  auto& p = Connect();
  testkit::LogCapture logs;
  ::testing::internal::CaptureStdout();
  p.Send("bindPhone", R"({"Phone":"5550100","Password":"planted-pass-1"})");
  p.RoundTrip();
  Login(p, 63);
  p.Send("useRechargeCard", R"({"CardNo":"planted-card-2"})");
  p.Send("deleteAccount", R"({"Password":"planted-pass-3"})");
  p.Send("noSuchRequest", R"({"Password":"planted-pass-4","Token":"planted-token-5","CardNo":"planted-card-6"})");
  p.RoundTrip();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_GE(logs.Count("unhandled message noSuchRequest"), 1) << logs.Text();
  for (const char* secret : {"planted-pass-1", "planted-card-2", "planted-pass-3", "planted-pass-4", "planted-token-5",
                             "planted-card-6"}) {
    EXPECT_EQ(logs.Count(secret), 0) << secret << " in the log:\n" << logs.Text();
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " on standard output";
  }
}

}  // namespace
}  // namespace tidedeck::gatesink
