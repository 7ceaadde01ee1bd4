// The common slot layer: settlement, free spins, entry and exit, control type and bet levels.

#include <thread>

#include "slots/slotcommon/slot_fixture.h"
#include "base/codec/json.h"
#include "base/user/user_info.h"
#include "backend/coreservice/records.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::slotcommon {
namespace {

using testkit::Await;
using ActionList = std::vector<std::pair<std::int64_t, std::int64_t>>;

class SlotcommonTest : public SlotFixture {};

// The settlement write and the bet record of one spin: tax in whole percent of what the win
// exceeds the stake by (divided first), a free spin's stake 0, the score type by spin kind.
TEST_F(SlotcommonTest, SettlementWriteTaxAndBetRecord) {
  struct Case {
    std::int64_t taxRate, bet, win;
    bool isFree, fromAd;
    std::int64_t amount, tax, scoreType;
    const char* betDesc;
    std::int64_t stake;
  };
  const Case cases[] = {
      {5, 1000, 3050, false, false, 2950, 100, 8702, "1000", 1000},
      {5, 1000, 1000, false, false, 1000, 0, 8702, "1000", 1000},  // the win does not exceed the stake
      {5, 1000, 1099, false, false, 1099, 0, 8702, "1000", 1000},  // 99 / 100 is 0 before the rate
      {5, 1000, 250, true, false, 240, 10, 8703, "1000|0", 0},     // a free spin stakes nothing
      {5, 5000, 250, true, true, 240, 10, 8704, "5000|1", 0},
      {0, 1000, 3050, false, false, 3050, 0, 8702, "1000", 1000},
      {5, 1000, 0, false, false, 0, 0, 8702, "1000", 1000},
  };
  std::int64_t uid = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.taxRate << " bet " << c.bet << " win " << c.win);
    auto common = NewCommon(87, "ZorquinSlot", c.taxRate);
    ++uid;
    sink_->AddUser(uid, 100000 + uid);
    const auto before = sink_->Writes().size();
    EXPECT_TRUE(Await(common->WriteResult(uid, c.bet, c.win, c.isFree, c.fromAd, "reels", 87)));
    auto writes = sink_->Writes();
    ASSERT_EQ(writes.size(), before + 1);
    const auto& w = writes.back();
    EXPECT_EQ(w.userId, uid);
    EXPECT_EQ(w.gameId, 87);
    EXPECT_EQ(w.amount, c.amount);
    EXPECT_EQ(w.tax, c.tax);
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.scoreType, c.scoreType);
    EXPECT_EQ(w.srcName, "ZorquinSlot");

    ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_BetRecord_Write", uid).size() == 1; }));
    auto rec = DbCalls("Game_BetRecord_Write", uid)[0];
    EXPECT_EQ(rec["@GameID"], "87");
    EXPECT_EQ(rec["@BetAmount"], std::to_string(c.stake));
    EXPECT_EQ(rec["@ResultAmount"], std::to_string(c.win));
    EXPECT_EQ(rec["@Tax"], std::to_string(c.tax));
    EXPECT_EQ(rec["@BetZone"], c.betDesc);
    EXPECT_EQ(rec["@ResultZone"], "reels");
    EXPECT_EQ(rec["@BetSecBefore"], "2") << "a new player's return level is the newbie level";
    EXPECT_EQ(rec["@ServerName"], "ZorquinSlot");
    EXPECT_EQ(rec["@IpAddress"], "");
  }
}

// The record task: gold halls report win minus bet of a paid spin, chip rooms the win and a
// slot score; earn and wingame only for a positive net result; the stake as the fire action.
TEST_F(SlotcommonTest, RecordTaskNetResultAndTaskActions) {
  struct Case {
    bool chip;
    std::int64_t bet, win;
    bool isFree;
    std::int64_t net;
    ActionList actions;
    std::int64_t slotScore;  // chip rooms
  };
  const Case cases[] = {
      {false, 1000, 400, false, -600, {{33, 400}, {12, 1}, {5, 1000}}, 0},
      {true, 1000, 400, false, 400, {{33, 400}, {12, 1}, {5, 1000}, {2, 400}, {3, 1}}, 1},
      {true, 1000, 3000, false, 3000, {{33, 3000}, {12, 1}, {5, 1000}, {2, 3000}, {3, 1}}, 2},
      {false, 1000, 3000, false, 2000, {{33, 3000}, {12, 1}, {5, 1000}, {2, 2000}, {3, 1}}, 0},
      {false, 1000, 250, true, 250, {{33, 250}, {12, 1}, {5, 0}, {2, 250}, {3, 1}}, 0},
      {false, 1000, 0, false, -1000, {{12, 1}, {5, 1000}}, 0},
  };
  std::int64_t uid = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.chip ? "chip" : "gold") << " bet " << c.bet << " win " << c.win);
    sink_->SetChipRoom(c.chip);
    ++uid;
    sink_->AddUser(uid, 200000 + uid);
    EXPECT_TRUE(Await(common_->WriteResult(uid, c.bet, c.win, c.isFree, false, "", 87)));
    ASSERT_TRUE(testkit::Eventually([&] { return Actions(uid).size() >= c.actions.size(); }));
    ASSERT_TRUE(testkit::Eventually(
        [&] { return CoreCalls<coreservice::UserWinAddScore_req>("AddUserWinScore", uid).size() == 1; }));
    EXPECT_EQ(CoreCalls<coreservice::UserWinAddScore_req>("AddUserWinScore", uid)[0].Score, c.net);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more comes
    EXPECT_EQ(Actions(uid), c.actions);
    auto scores = CoreCalls<coreservice::SlotScore_req>("AddSlotScore", uid);
    // The bet record is written by a task of its own.
    if (c.chip) {
      ASSERT_EQ(scores.size(), 1u);
      EXPECT_EQ(scores[0].Param, c.slotScore);
      EXPECT_TRUE(testkit::Eventually([&] { return DbCalls("Game_ChipBetRecord_Write", uid).size() == 1; }));
    } else {
      EXPECT_TRUE(scores.empty());
      EXPECT_TRUE(testkit::Eventually([&] { return DbCalls("Game_BetRecord_Write", uid).size() == 1; }));
    }
    std::size_t notes = 0;
    for (const auto& call : HostCalls()) {
      if (call.method != "AddNotification") continue;
      auto q = call.Decode<micros::notification::Request_AddNotification>();
      if (q.UserId == uid) {
        ++notes;
        EXPECT_EQ(q.NotificationId, 2);
      }
    }
    EXPECT_EQ(notes, c.chip ? 0u : 1u);
  }
}

// The water-pool task uses the game id argument and the player's gold as it is then; a free
// spin feeds no bet, and a player without a session feeds nothing.
TEST_F(SlotcommonTest, WaterPoolTask) {
  sink_->AddUser(3001, 77000);
  EXPECT_TRUE(Await(common_->WriteResult(3001, 1000, 1500, false, false, "", 0)));
  ASSERT_TRUE(testkit::Eventually([&] { return PoolCalls().size() == 2; }));
  auto calls = PoolCalls();
  EXPECT_EQ(calls[0].method, "AddBet");
  EXPECT_EQ(calls[0].req.Amount, 1000);
  EXPECT_TRUE(calls[0].req.IsSlots);
  EXPECT_EQ(calls[0].req.GameId, 0);
  EXPECT_GE(calls[0].req.UserGold, 77000) << "before or after the settlement";
  EXPECT_EQ(calls[1].method, "ReducePool");
  EXPECT_EQ(calls[1].req.Amount, 1500);

  sink_->AddUser(3002, 77000);
  EXPECT_TRUE(Await(common_->WriteResult(3002, 1000, 700, true, false, "", 87)));
  ASSERT_TRUE(testkit::Eventually([&] { return PoolCalls().size() == 3; }));
  EXPECT_EQ(PoolCalls()[2].method, "ReducePool");
  EXPECT_EQ(PoolCalls()[2].req.GameId, 87);

  EXPECT_TRUE(Await(common_->WriteResult(3003, 1000, 700, false, false, "", 87)));  // no session
  ASSERT_TRUE(testkit::Eventually(
      [&] { return CoreCalls<coreservice::UserWinAddScore_req>("AddUserWinScore", 3003).size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PoolCalls().size(), 3u);
}

// A settlement that was not written, refused or without an answer, is reported as not paid,
// logged at error level with which of the two it was, and not tried again; the spin is recorded
// as its stake alone: no win in the bet record, the water pool, the win score, the task actions
// or the return-level counters, while the stake's pool feed, actions and spin count stay.
TEST_F(SlotcommonTest, UnpaidSettlementRecordsNoWin) {
  struct Case {
    bool isFree;
    bool answerLost;
    const char* line;
    const char* betZone;
    ActionList actions;
  };
  const Case cases[] = {
      {false, false,
       "Slotcommon.WriteResult [ZorquinSlot] settlement refused: user 3101 game 87 stake 1000 win 3050 tax 100 "
       "scoreType 8702",
       "1000", {{12, 1}, {5, 1000}}},
      {false, true,
       "Slotcommon.WriteResult [ZorquinSlot] settlement outcome unknown: user 3102 game 87 stake 1000 win 3050 tax "
       "100 scoreType 8702",
       "1000", {{12, 1}, {5, 1000}}},
      {true, false,
       "Slotcommon.WriteResult [ZorquinSlot] settlement refused: user 3103 game 87 stake 0 win 3050 tax 150 "
       "scoreType 8703",
       "1000|0", {{12, 1}, {5, 0}}},
  };
  std::int64_t uid = 3100;
  for (const Case& c : cases) {
    ++uid;
    SCOPED_TRACE(uid);
    sink_->AddUser(uid, 5000);
    sink_->RefuseWhen([&](const auto& w) { return !c.answerLost && w.status == 2; });
    sink_->LoseAnswerWhen([&](const auto& w) { return c.answerLost && w.status == 2; });
    testkit::LogCapture logs;
    const auto before = PoolCalls().size();
    EXPECT_FALSE(Await(common_->WriteResult(uid, 1000, 3050, c.isFree, false, "reels", 87)));
    EXPECT_EQ(logs.Count("[E]"), 1);
    EXPECT_EQ(logs.Count(c.line), 1) << logs.Text();
    EXPECT_EQ(sink_->Writes().back().userId, uid);
    EXPECT_FALSE(sink_->Writes().back().ok);
    EXPECT_EQ(sink_->GetUserInfo(uid)->GetUserGold(), 5000);

    ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_BetRecord_Write", uid).size() == 1; }));
    auto rec = DbCalls("Game_BetRecord_Write", uid)[0];
    EXPECT_EQ(rec["@BetAmount"], c.isFree ? "0" : "1000");
    EXPECT_EQ(rec["@ResultAmount"], "0");
    EXPECT_EQ(rec["@Tax"], "0");
    EXPECT_EQ(rec["@BetZone"], c.betZone);
    ASSERT_TRUE(testkit::Eventually([&] { return Actions(uid).size() >= c.actions.size(); }));
    // The stake's pool feed comes from a task of its own.
    if (!c.isFree) {
      ASSERT_TRUE(testkit::Eventually([&] { return PoolCalls().size() > before; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more comes
    EXPECT_EQ(Actions(uid), c.actions);
    EXPECT_TRUE(CoreCalls<coreservice::UserWinAddScore_req>("AddUserWinScore", uid).empty());
    std::vector<std::string> pool;
    for (std::size_t i = before; i < PoolCalls().size(); ++i) pool.push_back(PoolCalls()[i].method);
    EXPECT_EQ(pool, c.isFree ? std::vector<std::string>{} : std::vector<std::string>{"AddBet"});
    const auto game = users_->Game(uid, 87);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->winAmount, 0);
    EXPECT_EQ(game->betCount, 1);
  }
  sink_->RefuseWhen(nullptr);
  sink_->LoseAnswerWhen(nullptr);
}

TEST_F(SlotcommonTest, FreeSpinStore) {
  common_->AddFreeSpin(11, 5, 200, false);
  common_->AddFreeSpin(11, 3, 500, true);
  EXPECT_EQ(common_->GetFreeSpinTime(11), 8);
  // Looking does not use one up.
  for (int i = 0; i < 3; ++i) {
    auto peek = common_->PeekFreeSpin(11);
    EXPECT_TRUE(peek.ok);
    EXPECT_EQ(peek.bet, 500);
    EXPECT_TRUE(peek.fromAd);
  }
  EXPECT_EQ(common_->GetFreeSpinTime(11), 8);
  for (int i = 8; i > 0; --i) {
    auto used = common_->UseFreeSpin(11);
    ASSERT_TRUE(used.ok);
    EXPECT_EQ(used.bet, 500);
    EXPECT_EQ(common_->GetFreeSpinTime(11), i - 1);
  }
  for (const FreeSpin none : {common_->UseFreeSpin(11), common_->PeekFreeSpin(11), common_->UseFreeSpin(12)}) {
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.bet, 0);
    EXPECT_FALSE(none.fromAd);
  }
}

// Entry and exit report the player's status; an exit without an entry, and a second exit,
// report nothing.
TEST_F(SlotcommonTest, EntryAndExitReports) {
  common_->OnUserExit(21);  // never entered
  common_->OnUserEnter(21);
  ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_AllUser_SetGameStatus", 21).size() == 1; }));
  ASSERT_TRUE(testkit::Eventually(
      [&] { return CoreCalls<coreservice::Friend_Status_req>("FriendSetUserStatus", 21).size() == 1; }));
  auto status = DbCalls("Game_AllUser_SetGameStatus", 21)[0];
  EXPECT_EQ(status["@GameID"], "87");
  EXPECT_EQ(status["@IsOnline"], "1");
  EXPECT_EQ(status["@ServerName"], "ZorquinSlot");
  EXPECT_TRUE(sink_->Writes().empty()) << "an exit without an entry writes nothing";

  common_->OnUserExit(21);
  common_->OnUserExit(21);
  ASSERT_TRUE(sink_->WaitForWrites(1));
  ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_AllUser_SetGameStatus", 21).size() == 2; }));
  ASSERT_TRUE(testkit::Eventually(
      [&] { return CoreCalls<coreservice::Friend_Status_req>("FriendSetUserStatus", 21).size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto w = sink_->Writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].amount, 0);
  EXPECT_EQ(w[0].tax, 0);
  EXPECT_EQ(w[0].status, 0);
  EXPECT_EQ(w[0].scoreType, 8799);
  EXPECT_EQ(w[0].srcName, "ZorquinSlot");
  EXPECT_EQ(DbCalls("Game_AllUser_SetGameStatus", 21)[1]["@IsOnline"], "0");
  auto friends = CoreCalls<coreservice::Friend_Status_req>("FriendSetUserStatus", 21);
  EXPECT_EQ(friends[0].IsOnline, 1);
  EXPECT_EQ(friends[1].IsOnline, 0);
  EXPECT_EQ(friends[1].ServerName, "ZorquinSlot");
}

// Free spins left at an exit are kept 300 seconds and then dropped by the clean-up; entering
// again before that keeps them for good.
TEST_F(SlotcommonTest, FreeSpinsOfADepartedPlayer) {
  for (std::int64_t uid : {31, 32}) {
    common_->OnUserEnter(uid);
    common_->AddFreeSpin(uid, 2, 1000, false);
    common_->OnUserExit(uid);
  }
  // A spin settled after its player left without free spins stores its own afterwards: they
  // go the same way.
  common_->OnUserEnter(33);
  common_->OnUserExit(33);
  common_->AddFreeSpin(33, 4, 1000, false);
  common_->OnUserEnter(34);
  common_->OnUserExit(34);
  clock_->Advance(std::chrono::seconds(200));
  common_->OnUserEnter(31);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // clean-up rounds at 200 s
  EXPECT_EQ(common_->GetFreeSpinTime(32), 2);
  EXPECT_EQ(common_->GetFreeSpinTime(33), 4);

  clock_->Advance(std::chrono::seconds(200));
  ASSERT_TRUE(testkit::Eventually([&] { return common_->GetFreeSpinTime(32) == 0; }));
  ASSERT_TRUE(testkit::Eventually([&] { return common_->GetFreeSpinTime(33) == 0; }));
  EXPECT_EQ(common_->GetFreeSpinTime(31), 2);
  // The round that dropped those took the mark of 34 too; a spin of 34 settled only now stores
  // its free spins with a mark of their own, and they go 300 seconds later.
  common_->AddFreeSpin(34, 3, 1000, false);
  clock_->Advance(std::chrono::seconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(common_->GetFreeSpinTime(34), 3);
  clock_->Advance(std::chrono::seconds(800));
  ASSERT_TRUE(testkit::Eventually([&] { return common_->GetFreeSpinTime(34) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(common_->GetFreeSpinTime(31), 2) << "entered again: kept for good";
}

TEST_F(SlotcommonTest, ControlTypeFromTheWaterPool) {
  sink_->AddUser(41, 4100);
  struct Case {
    std::int64_t answer, control;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{-1, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.answer);
    control_ = c.answer;
    EXPECT_EQ(Await(common_->GetControlType(41)), c.control);
  }
  auto calls = PoolCalls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].req.UserGold, 4100);
  EXPECT_EQ(calls[0].method, "GetControlType");
  EXPECT_TRUE(calls[0].req.IsSlots);
  EXPECT_EQ(calls[0].req.GameId, 0);

  control_ = 1;
  EXPECT_EQ(Await(common_->GetControlType(42)), 0) << "no session";
  EXPECT_EQ(PoolCalls().size(), 5u);
}

struct SentLevels {
  std::int64_t msgId = 0;
  std::vector<betlevel::BetLevel> levels;
};

SentLevels Decode(const testkit::FakeSlotSink::GameCmd& cmd) {
  slot_message m;
  EXPECT_FALSE(codec::json::Unmarshal(cmd.data, m)) << cmd.data;
  SentLevels out{m.MsgID, {}};
  if (!m.Data.empty()) {
    EXPECT_FALSE(codec::json::Unmarshal(m.Data, out.levels)) << m.Data;
  }
  return out;
}

// The bet levels: nothing without a manager; the newbie list for a newbie of a chip room only.
TEST_F(SlotcommonTest, SendBetLevel) {
  testkit::LogCapture logs;
  Await(common_->SendBetLevel(51));
  EXPECT_EQ(logs.Count("Slotcommon.sendBetLevel [ZorquinSlot] levelMgr == nil"), 1);
  EXPECT_TRUE(sink_->Cmds().empty());

  common_->SetBetLevelManager(betlevel::NewBetLevelManagerByData({{100, 1, 0, false}, {1000, 3, 0, false}}, 7));
  Await(common_->SendBetLevel(51));
  sink_->SetChipRoom(true);
  Await(common_->SendBetLevel(51));
  auto cmds = sink_->Cmds();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].userId, 51);
  EXPECT_EQ(cmds[0].msg, "zorquinslot");
  EXPECT_EQ(cmds[0].data, R"({"MsgID":7,"Data":"[{\"Bet\":1000,\"Level\":3,\"Base\":0,\"IsValid\":true},)"
                          R"({\"Bet\":100,\"Level\":1,\"Base\":0,\"IsValid\":true}]"})");
  auto newbie = Decode(cmds[1]);
  EXPECT_EQ(newbie.msgId, 7);
  ASSERT_EQ(newbie.levels.size(), 2u);
  EXPECT_FALSE(newbie.levels[0].IsValid);
  EXPECT_TRUE(newbie.levels[1].IsValid);
}

// The spin that ends the newbie phase pushes the full bet list, and in a chip room then the
// unlock message 100.
TEST_F(SlotcommonTest, EndOfTheNewbiePhasePushesTheBetLevels) {
  WriteFile("newbieinfo.json", R"({"SetCount": 2})");
  users_->checkRemoveUser();
  common_->SetBetLevelManager(betlevel::NewBetLevelManagerByData({{100, 1, 0, false}, {1000, 2, 0, false}}, 7));
  for (bool chip : {false, true}) {
    SCOPED_TRACE(chip ? "chip" : "gold");
    sink_->SetChipRoom(chip);
    const std::int64_t uid = chip ? 62 : 61;
    sink_->AddUser(uid, 5000);
    const auto before = sink_->Cmds().size();
    for (int spin = 1; spin <= 4; ++spin) {
      EXPECT_TRUE(Await(common_->WriteResult(uid, 100, 0, false, false, "", 87)));
      // Spins 1 and 2 leave the lifetime count at or below 2; spin 3 ends the phase.
      EXPECT_EQ(sink_->Cmds().size() - before, spin < 3 ? 0u : (chip ? 2u : 1u)) << "after spin " << spin;
    }
    auto cmds = sink_->Cmds();
    auto levels = Decode(cmds[before]);
    EXPECT_EQ(levels.msgId, 7);
    ASSERT_EQ(levels.levels.size(), 2u);
    EXPECT_TRUE(levels.levels[0].IsValid) << "the full list";
    if (chip) {
      EXPECT_EQ(cmds[before + 1].data, R"({"MsgID":100,"Data":""})");
    }
  }
}

}  // namespace
}  // namespace tidedeck::slotcommon
