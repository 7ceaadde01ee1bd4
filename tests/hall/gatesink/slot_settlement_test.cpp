// A spin's whole settlement through the common slot layer against the hall's own sink: the
// stake and settlement writes, bet record, scores, tasks and water pool on the fakes, the bet
// levels on the player's connection, the return level and spin counts on a real Redis, and
// the exit work run by the hall under its session-map lock.

#include <fstream>
#include <thread>

#include "backend/micros/waterpool/waterpool.h"
#include "base/redis/redis.h"
#include "hall/gatesink/hall_fixture.h"
#include "slots/slotcommon/slotcommon.h"
#include "slots/slotcommon/usermanager/usermanager.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"
#include "testkit/temp_dir.h"

namespace tidedeck::gatesink {
namespace {

using testkit::Await;
namespace db = testkit::db;

// A slot manager of one game: the hall's login and exit reach the layer and the user manager
// as the real slot manager passes them on.
class OneGame final : public slotcommon::manager::SlotManager {
 public:
  OneGame(std::shared_ptr<slotcommon::Slotcommon> common, std::shared_ptr<slotcommon::usermanager::slotusermgr> users)
      : common_(std::move(common)), users_(std::move(users)) {}
  boost::asio::awaitable<void> OnUserLogined(std::int64_t userId) override { co_await users_->AddUser(userId); }
  void OnUserExit(std::int64_t userId) override {
    common_->OnUserExit(userId);
    users_->RemoveUser(userId);
  }
  boost::asio::awaitable<bool> OnGameMessage(std::int64_t, std::string, std::string) override { co_return false; }
  std::string GetConfigByCmd(std::string) override { return ""; }
  std::string WriteConfigByCmd(std::string) override { return ""; }
  std::optional<std::vector<std::string>> GetConfigList(std::string) override { return std::nullopt; }

 private:
  std::shared_ptr<slotcommon::Slotcommon> common_;
  std::shared_ptr<slotcommon::usermanager::slotusermgr> users_;
};

class SlotSettlementTest : public HallFixture {
 protected:
  void SetUp() override {
    HallFixture::SetUp();
    harness_.Register("waterpool");
    for (const char* m : {"AddBet", "ReducePool"}) {
      harness_.Host().Handle<micros::waterpool::Request, micros::waterpool::Response>(
          "waterpool", m, [](const auto&, auto&) { return Error(); });
    }
    db_.Default("Game_Money_WriteMoney", db::Rows({{db::Int(9000), db::Int(1)}}));
    std::ofstream(dir_.Path() / "newbieinfo.json") << R"({"SetCount": 10})";
    StartHall();

    slotcommon::usermanager::Options o;
    o.is_chip_room = [sink = sink_] { return sink->IsChipRoom(); };
    o.pool = pool_;
    o.whitelist_path = (dir_.Path() / "whitelist.json").string();
    o.newbie_path = (dir_.Path() / "newbieinfo.json").string();
    users_ = std::make_shared<slotcommon::usermanager::slotusermgr>(std::move(o));
    users_->checkRemoveUser();
    slotcommon::SlotcommonOptions co;
    co.users = users_;
    common_ = slotcommon::NewSlotCommon(sink_, 87, "ZorquinSlot", 5, "zorquinslot", std::move(co));
    common_->SetBetLevelManager(slotcommon::betlevel::NewBetLevelManagerByData({{1000, 1, 0, false}}, 7));
    slotcommon::manager::Set(std::make_shared<OneGame>(common_, users_));
  }

  // The slot game's money writes (the gate writes a session record of its own at the end).
  std::vector<std::map<std::string, std::string>> Money() const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& sql : db_.Texts("Game_Money_WriteMoney")) {
      auto params = testkit::FakeDbEngine::Params(sql);
      if (params["@GameID"] == "87") out.push_back(std::move(params));
    }
    return out;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> Actions() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& c : Calls("task", "DoTaskAction")) {
      auto q = c.Decode<micros::task::Request_Action>();
      // Leaving out the hall's own login and play-time actions.
      if (q.Action != micros::task::TaskAction_login && q.Action != micros::task::TaskAction_play_time)
        out.emplace_back(q.Action, q.Progress);
    }
    return out;
  }

  testkit::RedisServer redis_;
  std::shared_ptr<redis::Pool> pool_ = std::make_shared<redis::Pool>(redis::Options{.address = redis_.Address()});
  testkit::TempDir dir_;
  std::shared_ptr<slotcommon::usermanager::slotusermgr> users_;
  std::shared_ptr<slotcommon::Slotcommon> common_;
};

TEST_F(SlotSettlementTest, PaidSpinFromStakeToExit) {
  auto& p = Connect();
  Login(p, 901, 5000);
  ASSERT_TRUE(testkit::Eventually([&] { return users_->Game(901, 87).has_value(); })) << "the login reached the slots";
  common_->OnUserEnter(901);
  ASSERT_TRUE(db_.WaitForTexts("Game_AllUser_SetGameStatus", 1));
  ASSERT_TRUE(core_.WaitForCalls("FriendSetUserStatus", 1));

  // The game's part: the stake, then the settlement through the layer.
  EXPECT_TRUE(Await(sink_->WriteMoney(901, 87, -1000, 0, 1, 8701, "ZorquinSlot")));
  EXPECT_EQ(Await(users_->GetUserReturnLevel(901, 87, 1000)), 2) << "a newbie";
  EXPECT_TRUE(Await(common_->WriteResult(901, 1000, 3050, false, false, "reels", 87)));
  auto money = Money();
  ASSERT_EQ(money.size(), 2u);
  EXPECT_EQ(money[0]["@Amount"], "-1000");
  EXPECT_EQ(money[0]["@Type"], "8701");
  EXPECT_EQ(money[1]["@Amount"], "2950");
  EXPECT_EQ(money[1]["@Tax"], "100");
  EXPECT_EQ(money[1]["@Status"], "2");
  EXPECT_EQ(money[1]["@Type"], "8702");
  EXPECT_EQ(money[1]["@SourceName"], "ZorquinSlot");
  EXPECT_EQ(money[1]["@IPAddress"], "127.0.0.1");

  ASSERT_TRUE(db_.WaitForTexts("Game_BetRecord_Write", 1));
  auto record = testkit::FakeDbEngine::Params(db_.Texts("Game_BetRecord_Write")[0]);
  EXPECT_EQ(record["@BetAmount"], "1000");
  EXPECT_EQ(record["@ResultAmount"], "3050");
  EXPECT_EQ(record["@BetSecBefore"], "2");
  ASSERT_TRUE(core_.WaitForCalls("AddUserWinScore", 1));
  EXPECT_EQ(core_.Calls("AddUserWinScore")[0].Decode<coreservice::UserWinAddScore_req>().Score, 2050);
  const std::vector<std::pair<std::int64_t, std::int64_t>> actions{{33, 3050}, {12, 1}, {5, 1000}, {2, 2050}, {3, 1}};
  ASSERT_TRUE(testkit::Eventually([&] { return Actions().size() >= actions.size(); }));
  EXPECT_EQ(Actions(), actions);
  ASSERT_TRUE(WaitForCalls("waterpool", "ReducePool", 1));
  ASSERT_EQ(Calls("waterpool", "AddBet").size(), 1u);
  EXPECT_EQ(Calls("waterpool", "AddBet")[0].Decode<micros::waterpool::Request>().UserGold, 5000);
  EXPECT_EQ(Calls("waterpool", "ReducePool")[0].Decode<micros::waterpool::Request>().Amount, 3050);

  // The bet levels reach the player's connection.
  Await(common_->SendBetLevel(901));
  EXPECT_EQ(p.Next("zorquinslot"), R"({"MsgID":7,"Data":"[{\"Bet\":1000,\"Level\":1,\"Base\":0,\"IsValid\":true}]"})");

  // A refused settlement write is not paid, and recorded nowhere as paid: the bet record holds
  // the stake alone, no win score, no win's actions, no pool pay-out, no win in the counters.
  const auto winBefore = users_->Game(901, 87)->winAmount;
  db_.Push("Game_Money_WriteMoney", db::Rows({{db::Int(9000), db::Int(0)}}));
  testkit::LogCapture logs;
  EXPECT_FALSE(Await(common_->WriteResult(901, 1000, 2000, false, false, "reels", 87)));
  EXPECT_EQ(logs.Count("settlement refused: user 901 game 87 stake 1000 win 2000 tax 50 scoreType 8702"), 1);
  EXPECT_EQ(users_->Game(901, 87)->totalBetCount, 2) << "the spin was played";
  EXPECT_EQ(users_->Game(901, 87)->winAmount, winBefore);
  ASSERT_TRUE(db_.WaitForTexts("Game_BetRecord_Write", 2));
  record = testkit::FakeDbEngine::Params(db_.Texts("Game_BetRecord_Write")[1]);
  EXPECT_EQ(record["@BetAmount"], "1000");
  EXPECT_EQ(record["@ResultAmount"], "0");
  EXPECT_EQ(record["@Tax"], "0");
  ASSERT_TRUE(testkit::Eventually([&] { return Actions().size() >= actions.size() + 2; }));
  ASSERT_TRUE(WaitForCalls("waterpool", "AddBet", 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
  auto unpaid = Actions();
  unpaid.erase(unpaid.begin(), unpaid.begin() + static_cast<std::ptrdiff_t>(actions.size()));
  EXPECT_EQ(unpaid, (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 1}, {5, 1000}}));
  EXPECT_EQ(core_.Calls("AddUserWinScore").size(), 1u);
  EXPECT_EQ(Calls("waterpool", "ReducePool").size(), 1u);

  // The hall's exit work: the zero record, the statuses and the spin counts, all from tasks.
  p.ws.Close();
  ASSERT_TRUE(testkit::Eventually([&] { return Money().size() == 4; }));
  EXPECT_EQ(Money()[3]["@Type"], "8799");
  EXPECT_EQ(Money()[3]["@Amount"], "0");
  EXPECT_EQ(Money()[3]["@Status"], "0");
  ASSERT_TRUE(db_.WaitForTexts("Game_AllUser_SetGameStatus", 2));
  EXPECT_EQ(testkit::FakeDbEngine::Params(db_.Texts("Game_AllUser_SetGameStatus")[1])["@IsOnline"], "0");
  ASSERT_TRUE(testkit::Eventually([&] { return !redis_.Command({"GET", "userslotcount:901:gold"}).empty(); }));
  EXPECT_EQ(redis_.Command({"GET", "userslotcount:901:gold"}), R"({"c":[{"id":87,"c":2}],"v":true})");
}

}  // namespace
}  // namespace tidedeck::gatesink
