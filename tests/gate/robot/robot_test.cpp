#include "gate/robot/robot.h"

#include <algorithm>
#include <thread>

#include "../gate/gate_fixture.h"
#include "base/redis/redis.h"
#include "gate/gate/logins.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"

namespace tidedeck::robot {
namespace {

using namespace std::chrono_literals;
namespace db = testkit::db;

// The gate with the real logins (tokens in a real Redis), robot accounts from the fake
// database engine; the profile services are not there, which a login survives.
class RobotTest : public gate::GateFixture {
 protected:
  static void SetUpTestSuite() { redis_ = std::make_unique<testkit::RedisServer>(); }
  static void TearDownTestSuite() { redis_.reset(); }

  RobotTest() {
    redis::Options options;
    options.address = redis_->Address();
    pool_ = std::make_unique<redis::Pool>(std::move(options));
    gate::SetLogins(std::make_shared<gate::ClientLogins>(gate::LoginOptions{.redis = pool_.get()}));
    db_.Default("WS_AllUser_CheckLogin", db::Json(R"([{"RetCode":1,"Amount":5000}])"));
    sink_->Configure([](auto& s) {
      s.GameID = 87;
      s.GameName = "robots-87";
      s.RobotCount = 3;
      s.RobotGoldLimit = {100, 0};
      s.RobotOnlineSec = 3600;
    });
    db_.Default("prGS_MachineUserLogin", db::NoRows());
    StartGate();
  }

  void TearDown() override {
    if (mgr_) mgr_->Stop();
    KickRobots();
    gate::GateFixture::TearDown();
    gate::SetLogins(std::make_shared<gate::ClientLogins>());
  }

  void KickRobots() {
    if (!mgr_) return;
    const auto robots = mgr_->Robots();
    for (auto index : robots) gate::KickUser(index);
    ASSERT_TRUE(testkit::Eventually([&] {
      return std::none_of(robots.begin(), robots.end(), [](auto i) { return gate::GetUserInfo(i) != nullptr; });
    }));
  }

  // The database's next robot account; a refused one fails its password check.
  void Account(std::int64_t userId, bool refused = false) {
    db_.Push("prGS_MachineUserLogin", db::Rows({{db::Int(userId), db::Text("pw"), db::Int(0), db::Int(0), db::Int(0)}}));
    if (refused) db_.Push("WS_AllUser_CheckLogin", db::Json(R"([{"RetCode":2}])"));
  }

  // A manager whose passes the test drives.
  RobotManager& Manual() {
    mgr_ = NewRobotManager(sink_, gate_, {.pass = 0s, .now = [this] { return now_.load(); }});
    return *mgr_;
  }
  void Pass() { testkit::Await(mgr_->checkOnline()); }

  std::shared_ptr<user::UserInfo> Info(std::int32_t index) { return gate::GetUserInfo(index); }

  static inline std::unique_ptr<testkit::RedisServer> redis_;
  std::unique_ptr<redis::Pool> pool_;
  std::shared_ptr<RobotManager> mgr_;
  std::atomic<std::int64_t> now_{1'700'000'000};
};

TEST_F(RobotTest, StartsOnlyForARobotCountAboveZeroAndFillsOnePerPass) {
  sink_->Configure([](auto& s) { s.RobotCount = 0; });
  EXPECT_FALSE(StartRobotManager(sink_, gate_));
  EXPECT_FALSE(GetRobotManager());

  sink_->Configure([](auto& s) { s.RobotCount = 3; });
  for (std::int64_t id : {9001, 9002, 9003, 9004}) Account(id);
  mgr_ = StartRobotManager(sink_, gate_, {.pass = 20ms});
  ASSERT_TRUE(mgr_);
  EXPECT_EQ(GetRobotManager(), mgr_);
  ASSERT_TRUE(testkit::Eventually([&] { return mgr_->Robots().size() == 3; }));
  // Later passes log no fourth robot in: the fourth account is never asked for.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(mgr_->Robots(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(db_.Texts("prGS_MachineUserLogin").size(), 3u);
  EXPECT_NE(db_.Texts("prGS_MachineUserLogin").at(0).find("@chvServerName=N'robots-87'; declare @intMaxBeans "
                                                           "BIGINT; set @intMaxBeans=100000000000; declare @intMinBeans "
                                                           "BIGINT; set @intMinBeans=100;"),
            std::string::npos);

  EXPECT_NE(db_.Texts("WS_AllUser_CheckLogin").at(0).find("set @UserID=9001; declare @EPassword VARCHAR(64); set @EPassword='pw';"),
            std::string::npos);
  // Robot sessions: marked robot, loopback address, sends dropped, no connection.
  auto info = Info(2);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsRobot());
  EXPECT_EQ(info->GetUserId(), 9002);
  EXPECT_EQ(gate::GetUserIP(2), "127.0.0.1");
  EXPECT_TRUE(gate::SendMessage(2, "bankIn", "x"));
  EXPECT_EQ(sink_->Count("OnUserEnter"), 3u);
  EXPECT_EQ(sink_->Count("OnUserLogined"), 3u);
}

TEST_F(RobotTest, OnePassLogsAtMostOneRobotIn) {
  testkit::LogCapture logs;
  auto& m = Manual();
  for (std::int64_t id : {9001, 9002, 9003}) Account(id);
  for (std::size_t n = 1; n <= 4; ++n) {
    Pass();
    EXPECT_EQ(m.Robots().size(), std::min<std::size_t>(n, 3));
  }
  EXPECT_EQ(Info(1)->GetLogonTime(), now_.load());
  EXPECT_EQ(logs.Count("[D]---------get one robot from DB: 9001,[100,0] ---------"), 1);
  EXPECT_EQ(logs.Count("[D]机器人登录成功 9003 Gold:5000"), 1);
  // An empty answer, and an account id of 0, log nobody in.
  sink_->Configure([](auto& s) { s.RobotCount = 4; });
  Pass();
  Account(0);
  Pass();
  EXPECT_EQ(m.Robots().size(), 3u);
  EXPECT_EQ(gate::GetUserCount(), 3);
}

// Lowering the count from 3 to 2: the first aged robot goes, else the last one not in status
// 3 or 4; a robot in status 3 or 4 stays however long it is online.
TEST_F(RobotTest, LoweringTheCountRetiresOneRobot) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> status;  // of the three robots
    std::vector<bool> aged;
    std::vector<int> left;  // positions still in service
  };
  const std::vector<Case> cases = {
      {"last robot", {0, 0, 0}, {false, false, false}, {0, 1}},
      {"aged robot", {0, 0, 0}, {false, true, false}, {0, 2}},
      // One by force, then one more by age in the same pass.
      {"two aged", {0, 0, 0}, {true, true, false}, {2}},
      {"last not in status 3", {0, 0, 3}, {false, false, false}, {0, 2}},
      {"aged but status 4", {4, 0, 3}, {true, false, false}, {0, 2}},
      {"everyone playing", {3, 4, 3}, {true, true, true}, {0, 1, 2}},
  };
  testkit::LogCapture logs;
  std::int64_t id = 9000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->Configure([](auto& s) { s.RobotCount = 3; });
    auto& m = Manual();
    for (int i = 0; i < 3; ++i) {
      Account(++id);
      Pass();
    }
    auto robots = m.Robots();
    ASSERT_EQ(robots.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      Info(robots[i])->SetUserStatus(c.status[i]);
      if (c.aged[i]) Info(robots[i])->SetLogonTime(now_ - 3600);
    }
    const auto logouts = db_.Texts("prGS_MachineUserLogout").size();
    sink_->Configure([](auto& s) { s.RobotCount = 2; });
    Pass();
    std::vector<std::int32_t> left;
    for (int p : c.left) left.push_back(robots[p]);
    EXPECT_EQ(m.Robots(), left);
    std::size_t gone = 0;
    for (int p = 0; p < 3; ++p) {
      if (std::find(c.left.begin(), c.left.end(), p) != c.left.end()) continue;
      ++gone;
      EXPECT_TRUE(testkit::Eventually([&] { return !gate::GetUserInfo(robots[p]); }));
      EXPECT_TRUE(sink_->WaitFor("OnUserExit", 1, robots[p]));
      ASSERT_TRUE(db_.WaitForTexts("prGS_MachineUserLogout", logouts + gone));
      const auto texts = db_.Texts("prGS_MachineUserLogout");
      const std::string account = "set @intUserID=" + std::to_string(id - 2 + p);
      EXPECT_TRUE(std::any_of(texts.begin() + logouts, texts.end(),
                              [&](const std::string& t) { return t.find(account) != std::string::npos; }));
    }
    if (gone == 0) {
      EXPECT_EQ(logs.Count("[D]RobotManager.retireOneRobot [0] forced"), 1);
    }
    KickRobots();
  }
  EXPECT_EQ(logs.Count("[D]RobotManager.checkOnline [3] > [2]"), static_cast<int>(cases.size()));
  EXPECT_EQ(logs.Count("[D]RobotManager.retireOneRobot [5] [1700000000-1699996400]>=3600"), 1) << logs.Text();
}

TEST_F(RobotTest, AgedRobotsAreReplacedAndLostSessionsDropped) {
  testkit::LogCapture logs;
  auto& m = Manual();
  for (std::int64_t id : {9001, 9002, 9003, 9004}) Account(id);
  for (int i = 0; i < 3; ++i) Pass();
  ASSERT_EQ(m.Robots(), (std::vector<std::int32_t>{1, 2, 3}));

  // Online long enough: retired at the end of the pass, replaced in the next one.
  now_ += 3600;
  Info(1)->SetUserStatus(3);
  Info(3)->SetLogonTime(now_);
  db_.Push("prGS_MachineUserLogout", db::CallFails());
  Pass();
  EXPECT_EQ(m.Robots(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_TRUE(logs.WaitFor("[E]RobotManager.oneRobotLogout trans_robot_logout failed 9002"));
  Pass();
  EXPECT_EQ(m.Robots(), (std::vector<std::int32_t>{1, 3, 4}));

  // A robot in status 4 is not logged out, also when asked directly.
  Info(3)->SetUserStatus(4);
  m.oneRobotLogout(3);
  EXPECT_EQ(m.Robots(), (std::vector<std::int32_t>{1, 3, 4}));

  // A session that ended elsewhere leaves the list at the next walk.
  ASSERT_TRUE(gate::KickUser(4));
  ASSERT_TRUE(testkit::Eventually([] { return !gate::GetUserInfo(4); }));
  m.retireOneRobot(false);
  EXPECT_EQ(m.Robots(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(logs.Count("[D]RobotManager.retireOneRobot [4] usr == nil"), 1);
}

TEST_F(RobotTest, AnAccountAlreadyOnlineOrAFailedLoginAddsNoRobot) {
  auto& m = Manual();
  auto& player = Connect();  // index 1
  auto [reply, err] = player.Exchange(gate::Envelope("login", R"({"UserID":9001,"Password":"p"})"));
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(sink_->WaitFor("OnUserLogined", 1, 1));
  Account(9002);
  Pass();
  ASSERT_EQ(m.Robots(), (std::vector<std::int32_t>{2}));

  // The database hands out an account that is online as a player, or as a robot.
  for (std::int64_t id : {9001, 9002}) {
    Account(id);
    EXPECT_FALSE(testkit::Await(m.oneRobotLogin()));
  }
  EXPECT_EQ(gate::GetUserCount(), 2);
  EXPECT_EQ(db_.Texts("WS_AllUser_CheckLogin").size(), 2u);  // the player's and the one robot's

  // A refused login: the session ends, nothing is added.
  Account(9003, true);
  EXPECT_FALSE(testkit::Await(m.oneRobotLogin()));
  EXPECT_TRUE(testkit::Eventually([] { return gate::GetUserCount() == 2; }));
  EXPECT_EQ(m.Robots(), (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(sink_->WaitFor("OnUserExit", 1, 3));
}

TEST_F(RobotTest, ChipRoomsGrantChipsWithinTheLimits) {
  testkit::LogCapture logs;
  sink_->Configure([](auto& s) {
    s.ChipRoomFlag = true;
    s.RobotCount = 6;
  });
  auto& m = Manual();
  for (std::int64_t id = 9001; id <= 9005; ++id) {
    Account(id);
    ASSERT_TRUE(testkit::Await(m.oneRobotLoginWithGoldLimit(100, 104)));
    const auto chips = Info(m.Robots().back())->GetChip();
    EXPECT_GE(chips, 100);
    EXPECT_LT(chips, 104);
    EXPECT_EQ(logs.Count("[D]机器人登录成功 " + std::to_string(id) + " Chip:" + std::to_string(chips)), 1);
  }
  Account(9006);
  ASSERT_TRUE(testkit::Await(m.oneRobotLoginWithGoldLimit(300, 300)));
  EXPECT_EQ(Info(m.Robots().back())->GetChip(), 300);
}

}  // namespace
}  // namespace tidedeck::robot
