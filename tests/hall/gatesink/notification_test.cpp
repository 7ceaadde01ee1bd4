// Platform notifications: delivery through the subscriber service, the filter of a list and
// the refresh of the session's copy.

#include "backend/micros/game/game.h"
#include "backend/micros/notification/subscribe/subscribe.h"
#include "backend/micros/userservices/userservices.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "hall/gatesink/hall_fixture.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::gatesink {
namespace {

using testkit::Await;
namespace us = micros::userservices;

// The hall is already running when a test body begins, under Settings(0). A test for another hall
// kind changes the settings of the running hall.
class NotificationTest : public HallFixture {
 protected:
  void SetUp() override {
    HallFixture::SetUp();
    StartHall();
  }
  // Runs before the base destructor, so the loop is told to stop before the players are dropped.
  // stop_ is null in tests that never subscribed.
  ~NotificationTest() override {
    if (stop_) stop_->store(true);
  }

  // The hall's subscription loop, as the entry point starts it, on loopback. Each test's
  // subscriber is named after a player port of its own: the registry entry of an earlier
  // test's subscriber outlives its close by up to 20 s, and under a shared name the delivery
  // would find that stale entry (a closed port, an old sink) instead of this test's.
  std::string Subscribe() {
    // Static, so the number goes on across the tests of one process: 8201 for the first
    // subscriber, 8202 for the next.
    static std::atomic<int> next_port{8201};
    const int port = next_port++;
    micros::notification::subscribe::SubscribeOptions options;
    options.period = std::chrono::milliseconds(50);
    options.service.listen_host = "127.0.0.1";
    // The fixture and the loop's options share one flag, so setting it in the destructor reaches
    // the loop, and the loop can still read it after the fixture is gone.
    options.stop = stop_ = std::make_shared<std::atomic<bool>>(false);
    utils::Go(runtime::Default().Next().get_executor(),
              micros::notification::subscribe::Subscribe(NotificationCallback(sink_), port, options),
              "test subscription");
    const std::string name = micros::notification::subscribe::SubscriberName(port);
    // The loop registers in the background; a delivery before its entry appears would find no
    // subscriber.
    EXPECT_TRUE(testkit::Eventually([&] { return notes_.FindSubscriber(name) != 0; }));
    return name;
  }

  // Hands a list straight to the player's `user`.
  void Handle(std::int64_t userId, std::vector<Notification> list) {
    // Skips the subscriber service, so filter and refresh tests need no registration. The player
    // must be logged in, as the lookup goes by user id.
    auto u = sink_->getUserByUserId(userId);
    ASSERT_NE(u, nullptr);
    // Blocks until the list is handled, so tests can check the record and the log without polling.
    Await(u->onNotification(std::move(list)));
  }

  testkit::FakeNotificationService notes_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The login gives 1000 gold and the money service 5000, so "5000" in both the push and the record
// proves a fresh read.
TEST_F(NotificationTest, OnePlayerThroughTheSubscriber) {
  auto& a = Connect();
  auto& b = Connect();
  Login(a, 91, 1000);
  Login(b, 92, 1000);
  SetBalance(91, 5000);
  const std::string name = Subscribe();
  EXPECT_FALSE(Await(notes_.Deliver(name, 91, R"({"Id":1,"Data":""})")));
  EXPECT_EQ(a.Next("notification"), R"([{"Id":1,"Data":"5000"}])");
  ASSERT_NE(Record(91), nullptr);
  EXPECT_EQ(Record(91)->GetUserGold(), 5000);
  // Had the notification gone to b as well, it would have been read ahead of the ping's answer and
  // show up in Names().
  b.RoundTrip();
  for (const auto& n : b.Names()) EXPECT_NE(n, "notification");

  // A player who is not here gets nothing; undecodable text is dropped with a line.
  testkit::LogCapture logs;
  // Deliver reports no error in either case: the text reached the subscriber, and what the sink
  // does with it is not the sender's concern.
  EXPECT_FALSE(Await(notes_.Deliver(name, 999, R"({"Id":1,"Data":""})")));
  EXPECT_FALSE(Await(notes_.Deliver(name, 91, "not json")));
  EXPECT_TRUE(logs.WaitFor("GateSink.OnNotification unmarshal fail"));
}

// User id -1 addresses every connection, even one without a login. The sent "old" reaches nobody,
// as each connection gets its own amount; the one without a login has 0.
TEST_F(NotificationTest, EveryConnectionRefreshesItsOwnCopy) {
  auto& a = Connect();
  auto& b = Connect();
  auto& guest = Connect();
  Login(a, 93);
  Login(b, 94);
  SetBalance(93, 111);
  SetBalance(94, 222);
  const std::string name = Subscribe();
  EXPECT_FALSE(Await(notes_.Deliver(name, -1, R"({"Id":1,"Data":"old"})")));
  EXPECT_EQ(a.Next("notification"), R"([{"Id":1,"Data":"111"}])");
  EXPECT_EQ(b.Next("notification"), R"([{"Id":1,"Data":"222"}])");
  EXPECT_EQ(guest.Next("notification"), R"([{"Id":1,"Data":"0"}])");
  ASSERT_NE(Record(94), nullptr);
  EXPECT_EQ(Record(94)->GetUserGold(), 222);
}

TEST_F(NotificationTest, FilterRules) {
  auto& p = Connect();
  Login(p, 95);
  SetBalance(95, 700);
  auto n = [](std::int64_t id, std::string data) { return Notification{id, std::move(data)}; };
  struct Case {
    const char* what;
    std::vector<Notification> list;
    std::string pushed;
  };
  // In the first case the earlier Id 1 goes because a later one follows, Id 12 keeps its place,
  // and the surviving "b" becomes the balance, 700. In the second, Id 13 is thinned out the same
  // way although it is above 10, while both Id 12 items stay in order. A task text that does not
  // decode is kept, since it cannot be matched to 610800.
  const Case cases[] = {
      {"the newest of an id of 10 or below, refreshed",
       {n(1, "a"), n(12, "v1"), n(1, "b")},
       R"([{"Id":12,"Data":"v1"},{"Id":1,"Data":"700"}])"},
      {"inventory newest only, other ids all",
       {n(13, "i1"), n(12, "v1"), n(13, "i2"), n(12, "v2")},
       R"([{"Id":12,"Data":"v1"},{"Id":13,"Data":"i2"},{"Id":12,"Data":"v2"}])"},
      {"the pre-addiction task dropped, other tasks kept",
       {n(11, R"({"TaskId":610800})"), n(11, R"({"TaskId":5})"), n(11, "not json")},
       R"([{"Id":11,"Data":"{\"TaskId\":5}"},{"Id":11,"Data":"not json"}])"},
      {"a removed single item still pushes", {n(11, R"({"TaskId":610800})")}, "[]"},
      {"ids without a refresher pass unchanged", {n(5, "five"), n(20, "agent")},
       R"([{"Id":5,"Data":"five"},{"Id":20,"Data":"agent"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so the counts below start from zero.
    testkit::LogCapture logs;
    Handle(95, c.list);
    // One push per list, an empty one included, keeps the cases in step: without the "[]" this
    // read would time out.
    EXPECT_EQ(p.Next("notification"), c.pushed);
    // Only the last case starts with Id 5. Its items have no refresher, which costs a log line
    // each but not the push.
    if (c.list[0].Id == 5) {
      EXPECT_EQ(logs.Count("handleNotification 95, unhandled id [5]"), 1);
      EXPECT_EQ(logs.Count("handleNotification 95, unhandled id [20]"), 1);
    }
  }
}

TEST_F(NotificationTest, PolledListPushesTheMatchFirst) {
  auto& p = Connect();
  Login(p, 96);
  SetBalance(96, 4321);
  harness_.Host().Handle<micros::notification::Request, micros::notification::Response>(
      "notification", "GetNotifications", [](const auto& q, auto& r) {
        // Of these four items the first Id 1 gives way to the second and task 610800 is dropped,
        // which leaves Ids 1 and 28. Other users get an empty text, so only player 96 has
        // something to push.
        r.Data = q.UserId == 96 ? R"([{"Id":1,"Data":"A"},{"Id":1,"Data":"B"},{"Id":11,"Data":"{\"TaskId\":610800}"},)"
                                  R"({"Id":28,"Data":"M"}])"
                                : "";
        return Error();
      });
  // Switched on after the handler is in place and the player is logged in, so the first poll for
  // this player already finds the list.
  sink_->SetPollNotification(true);
  // The match goes out alone with its bare Data, and again as an ordinary item of the list that
  // follows.
  EXPECT_EQ(p.Next("onSimpleMatchNotification"), "M");
  EXPECT_EQ(p.Next("notification"), R"([{"Id":1,"Data":"4321"},{"Id":28,"Data":"M"}])");
  const auto names = p.Names();
  // std::find takes the first of each name, so a later poll pushing the same list again does not
  // disturb the comparison.
  EXPECT_LT(std::find(names.begin(), names.end(), "onSimpleMatchNotification") - names.begin(),
            std::find(names.begin(), names.end(), "notification") - names.begin());
  sink_->SetPollNotification(false);
}

TEST_F(NotificationTest, AdvertisingHallDropsChips) {
  // The hall was started with 0, so this shows that the setting is read while a list is handled.
  // Id 2 is dropped and Id 12 passes.
  Settings(-1);
  auto& p = Connect();
  Login(p, 97);
  Handle(97, {Notification{2, ""}, Notification{12, "v"}});
  EXPECT_EQ(p.Next("notification"), R"([{"Id":12,"Data":"v"}])");
}

TEST_F(NotificationTest, FailedBalanceReadKeepsTheSessionAmount) {
  auto& p = Connect();
  Login(p, 98, 1500);
  // No balance was set for 98, so a successful read would give 0; the 1500 can only be the amount
  // from the login.
  harness_.Host().Script("money", "GetMoney", testkit::FakeRpcHost::DropConnection());
  Handle(98, {Notification{1, ""}});
  EXPECT_EQ(p.Next("notification"), R"([{"Id":1,"Data":"1500"}])");
  EXPECT_EQ(Record(98)->GetUserGold(), 1500);

  // Id 2 is refreshed from GetUserChip, whose reply carries the chips in Gold; the record keeps
  // them apart from the gold, as GetChip.
  harness_.Host().Handle<micros::money::Request_base, micros::money::Response_GetMoney>(
      "money", "GetUserChip", [](const auto&, auto& r) { return r.Success = true, r.Gold = 77, Error(); });
  Handle(98, {Notification{2, ""}});
  EXPECT_EQ(p.Next("notification"), R"([{"Id":2,"Data":"77"}])");
  EXPECT_EQ(Record(98)->GetChip(), 77);
}

// One list runs several refreshers at once. Some show in the pushed Data, others only in the
// record or in a call to a service, so the checks below look at all three.
TEST_F(NotificationTest, RefreshersOfLevelsVitalityCouponsProfileAndCurrency) {
  auto& p = Connect();
  Login(p, 99);
  auto& host = harness_.Host();
  host.Handle<us::Request, us::Response>("userservices", "GetUserLevel", [](const auto&, auto& r) {
    r.LevelBase.Level = 7;
    r.LevelBase.Experience = 345;
    return Error();
  });
  host.Handle<us::Request, us::Response>("userservices", "GetUserInfo", [](const auto&, auto& r) {
    // UserInfo has to be given a value before its fields can be set.
    r.UserInfo = us::UserHotInfo{};
    r.UserInfo->FaceUrl = "http://face/99.png";
    return Error();
  });
  host.Handle<us::Request, us::Response>("userservices", "LockCountry", [](const auto&, auto& r) {
    return r.RetCode = 1, Error();
  });
  host.Handle<micros::game::Request_GetGame, micros::game::Response_GetGame>("game", "GetGame", [](const auto& q, auto& r) {
    r.Info = micros::game::GameInfo{};
    r.Info->GameID = q.GameID;
    r.Info->ChineseName = "老虎机";
    return Error();
  });
  // "Other" is there to be left out: the pushed text holds DayPoint and WeekPoint alone.
  core_.Script("GetUserVitalityInfo", {.RetCode = 1, .Data = R"({"DayPoint":3,"WeekPoint":9,"Other":1})"});
  // Marks the currency as still changeable; the check at the end waits for the lock to set it back
  // to 0.
  Record(99)->SetCurrencyIsModify(1);

  Handle(99, {Notification{22, "x"}, Notification{3, ""}, Notification{30, "face"}, Notification{15, "paid"},
              Notification{21, R"({"Action":2,"TodayCount":4,"Data":{"GameId":87,"ChineseName":"old"}})"}});
  // Each item is searched for on its own, so a failure names the refresher at fault. Data is JSON
  // inside a JSON string, hence the escaped quotes in the expected texts.
  const std::string pushed = *p.Next("notification");
  EXPECT_NE(pushed.find(R"({"Id":22,"Data":"{\"Level\":7,\"Experience\":345,\"IsWhite\":0,\"IsFacebook\":false,)"
                        R"(\"LoginAward\":0,\"IsAdd\":false}"})"),
            std::string::npos)
      << pushed;
  EXPECT_NE(pushed.find(R"({"Id":3,"Data":"{\"DayPoint\":3,\"WeekPoint\":9}"})"), std::string::npos) << pushed;
  // Ids 30 and 15 keep their Data; the new face shows in the record instead.
  EXPECT_NE(pushed.find(R"({"Id":30,"Data":"face"})"), std::string::npos);
  EXPECT_NE(pushed.find(R"({"Id":15,"Data":"paid"})"), std::string::npos);
  // The coupon came in with "old"; the name from GetGame has replaced it.
  EXPECT_NE(pushed.find(R"(\"ChineseName\":\"老虎机\")"), std::string::npos) << pushed;
  EXPECT_EQ(Record(99)->GetUserLevel(), 7);
  EXPECT_EQ(Record(99)->GetUserExperience(), 345);
  EXPECT_EQ(Record(99)->GetUserFaceUrl(), "http://face/99.png");
  // The lock may be requested after the push has gone out, so the test waits; the ASSERT also
  // guards the [0] on the next line.
  ASSERT_TRUE(WaitForCalls("userservices", "LockCountry", 1));
  EXPECT_EQ(Calls("userservices", "LockCountry")[0].Decode<us::Request>().Currency, "SAR");
  EXPECT_TRUE(testkit::Eventually([&] { return Record(99)->GetCurrencyIsModify() == 0; }));

  // Failures: the vitality gives the empty text, a coupon that does not decode too.
  testkit::LogCapture logs;
  // RetCode 0 counts as a failure here. Both items are still pushed, with empty Data instead of
  // the text they came with, and each failure logs one line.
  core_.Script("GetUserVitalityInfo", {.RetCode = 0});
  Handle(99, {Notification{3, ""}, Notification{21, "bad"}});
  EXPECT_EQ(p.Next("notification"), R"([{"Id":3,"Data":""},{"Id":21,"Data":""}])");
  EXPECT_EQ(logs.Count("user.GetVitalityInfo failed"), 1);
  EXPECT_EQ(logs.Count("user_notification.notification_coupon unmarshal ret err"), 1);
}

}  // namespace
}  // namespace tidedeck::gatesink
