// The hold-and-respin slot as the players meet it: the game against a fake hall sink, the fake
// core service holding pool 55, settings and fixed grids in a temporary slotconf.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backend/coreservice/records.h"
#include "backend/transaction/trans_base.h"
#include "base/codec/json.h"
#include "slots/games/moxetslot/moxet_fixture.h"
#include "slots/games/moxetslot/moxetslot.h"
#include "slots/slotcommon/admanager/admanager.h"
#include "slots/games/slot_game_fixture.h"
#include "slots/slotcommon/jackpot.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::moxetslot {
namespace {

using namespace test;
using testkit::Await;
namespace db = testkit::db;

constexpr std::int64_t kPoolStart = 2'000'000;
constexpr std::int64_t kPlayer = 101;
const Grid kSixBonus = MakeGrid("NXNXN", "XNXNX", "NXXXX");

class MoxetGameTest : public slotcommon::SlotGameFixture<Slot_Message> {
 protected:
  MoxetGameTest() : SlotGameFixture(GAMEID, kPoolStart) {}

  void SetUp() override {
    SlotGameFixture::SetUp();
    WriteSettings(TestSettings());
    WriteTables(Fixed(Line("AAAXX")), Reels(Id('X'), 1, 0), Fixed(All('A')));
    sink_->AddUser(kPlayer, 1'000'000);
  }

  void WriteSettings(const GameSettings& s) { WriteConf(kSettingsName, codec::json::Marshal(s)); }
  void WriteTables(const Weights& normal, const Weights& bonus, const Weights& free) {
    WriteConf(kNormalTable, TableJson(normal));
    WriteConf(kBonusTable, TableJson(bonus));
    WriteConf(kFreeTable, TableJson(free));
  }

  // A started game on this test's files, sink, user manager and a pool of its own, its first
  // pool read done.
  GameLogic& Start() {
    GameOptions o;
    o.root = dir_.String();
    o.reload_period = std::chrono::hours(1);
    o.check_period = std::chrono::milliseconds(20);
    o.simulation_delay = std::chrono::milliseconds(10);
    o.common.clock = clock_;
    o.common.check_period = std::chrono::milliseconds(20);
    o.common.users = users_;
    o.pool = pool_;
    game_ = std::make_shared<GameLogic>(sink_, std::move(o));
    game_->run();
    EXPECT_TRUE(testkit::Eventually([&] { return pool_->Amount() == kPoolStart; }));
    return *game_;
  }

  void Send(std::int64_t uid, std::int64_t msgId, const std::string& data = "") {
    Await(game_->onSlotMessage(uid, "moxetslot", codec::json::Marshal(Slot_Message{msgId, data})));
  }
  void Spin(std::int64_t uid, std::int64_t amount) {
    Send(uid, Msg_Bet, codec::json::Marshal(SlotMoxet_Bet{amount, "", 0}));
  }
  void Enter(std::int64_t uid) { Send(uid, Msg_Enter); }

  // The messages sent to a player under the game's name, from the n-th on, and their ids.
  std::vector<Slot_Message> Sent(std::int64_t uid, std::size_t from = 0) const {
    return SentAs("moxetslot", uid, from);
  }
  std::vector<std::int64_t> Ids(std::int64_t uid, std::size_t from = 0) const { return IdsAs("moxetslot", uid, from); }
  // The last message with the id, which must have come.
  template <class T>
  T Last(std::int64_t uid, std::int64_t msgId) const {
    const auto ids = Ids(uid);
    EXPECT_NE(std::find(ids.begin(), ids.end(), msgId), ids.end()) << "no message " << msgId << " to " << uid;
    return LastAs<T>("moxetslot", uid, msgId);
  }
  // The player's stakes and settlements (status 1 and 2) as "amount sStatus scoreType source".
  std::vector<std::string> MoneyOf(std::int64_t uid) const {
    std::vector<std::string> out;
    for (const auto& w : WritesOf(uid))
      if (w.status != 0)
        out.push_back(
            gofmt::Sprintf("%d s%d %d %s%s", w.amount, w.status, w.scoreType, w.srcName, w.ok ? "" : " refused"));
    return out;
  }

  std::shared_ptr<GameLogic> game_;
};

// Refused bets are answered with their code, the requested amount and the text, and charge
// nothing; a bet whose stake is refused is answered 2.
TEST_F(MoxetGameTest, BetRefusals) {
  Start();
  struct Case {
    const char* name;
    std::int64_t uid;
    bool enter;
    std::int64_t amount;
    std::int64_t code;
    const char* text;
    std::vector<std::string> money;
    bool lost = false;  // the stake's answer is lost
  };
  sink_->AddUser(201, 50);  // too poor for a bet of 1000
  sink_->AddUser(206, 5000);
  const Case cases[] = {
      {"bet 0", 202, true, 0, 1, "Invalid Bet!", {}},
      {"no bet level", 203, true, 123, 1, "Invalid Bet!", {}},
      {"negative", 204, true, -1000, 1, "Invalid Bet!", {}},
      {"not entered", 205, false, 1000, 3, "User Not Exist", {}},
      {"stake refused", 201, true, 1000, 2, "Not enough money!", {"-1000 s1 5501 tessulslot refused"}},
      {"stake outcome unknown", 206, true, 1000, 2, "Not enough money!", {"-1000 s1 5501 tessulslot refused"}, true},
  };
  testkit::LogCapture logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.enter) Enter(c.uid);
    sink_->LoseAnswerWhen([&c](const auto& w) { return c.lost && w.status == 1; });
    Spin(c.uid, c.amount);
    sink_->LoseAnswerWhen(nullptr);
    const auto reply = Last<SlotMoxet_Bet>(c.uid, Msg_Bet);
    EXPECT_EQ(reply.Amount, c.amount);
    EXPECT_EQ(reply.ErrCode, c.code);
    EXPECT_EQ(reply.ErrorMsg, c.text);
    EXPECT_EQ(MoneyOf(c.uid), c.money);
    EXPECT_EQ(Ids(c.uid).back(), Msg_Bet);  // no result
  }
  EXPECT_EQ(logs.Count("handleSlotBet WriteMoney failed,UserId[201],amount[1000]"), 1);
  EXPECT_EQ(logs.Count("[E]handleSlotBet stake charge outcome unknown: user 206 game 55 stake 1000 scoreType 5501"), 1)
      << logs.Text();
  EXPECT_EQ(logs.Count("WriteMoney failed,UserId[206]"), 0);
}

// A paid spin: the stake, the water-pool control, the settlement of the line wins and the
// result; a spin showing a bonus symbol feeds the pool bet / 100 and shows the pool.
TEST_F(MoxetGameTest, PaidSpinFeedsThePoolAndSettles) {
  WriteTables(Fixed(MakeGrid("XXXXN", "AAAXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('A')));
  Start();
  Enter(kPlayer);
  const std::size_t before = Sent(kPlayer).size();
  Spin(kPlayer, 1000);
  EXPECT_EQ(MoneyOf(kPlayer), (std::vector<std::string>{"-1000 s1 5501 tessulslot", "250 s2 5502 tessulslot"}));
  EXPECT_EQ(Ids(kPlayer, before), (std::vector<std::int64_t>{Msg_Jackpot, Msg_Result}));
  const auto result = Last<SlotMoxet_Result>(kPlayer, Msg_Result);
  EXPECT_EQ(result.BetAmount, 1000);
  EXPECT_EQ(result.WinAmount, 250);
  EXPECT_EQ(result.Slots.at(4) % 100, kBonus);
  EXPECT_FALSE(result.Bonus);
  EXPECT_EQ(Last<SlotMoxet_Jackpot>(kPlayer, Msg_Jackpot).Amount, kPoolStart + 10);
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 1));
  EXPECT_EQ(Modifies()[0].Amount, 10);
  EXPECT_EQ(Modifies()[0].UserId, kPlayer);
  EXPECT_EQ(Modifies()[0].Desc, "vrak bet");

  // A bet of 99 feeds 0; the call still tells the core.
  Spin(kPlayer, 99);
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 2));
  EXPECT_EQ(Modifies()[1].Amount, 0);

  // Control 1 draws again while the win exceeds the bet; past the bound the last draw stands.
  WriteConf(kNormalTable, TableJson(Fixed(Line("AAAAA"))));
  Await(game_->initData());
  testkit::LogCapture logs;
  control_ = 1;
  Spin(kPlayer, 100);
  EXPECT_EQ(logs.Count("slotmoxet getResult water-pool control: no acceptable draw in 10000 draws"), 1);
  EXPECT_EQ(MoneyOf(kPlayer).back(), "250 s2 5502 tessulslot");
}

// Four full boards pay 200 x bet and (pool / 100) x 10, taken from the pool at once; a refused
// settlement leaves the share in the pool, shows no result and answers the failure.
TEST_F(MoxetGameTest, GrandShareComesFromThePool) {
  WriteTables(Fixed(kSixBonus), Reels(kBonus, 1, 0), Fixed(All('A')));
  Start();
  Enter(kPlayer);
  Spin(kPlayer, 1000);
  const auto result = Last<SlotMoxet_Result>(kPlayer, Msg_Result);
  ASSERT_TRUE(result.Bonus);
  const std::int64_t share = (kPoolStart + 10) / 100 * 10;
  EXPECT_EQ(result.Bonus->JackpotLevel, JackpotLevelGrand);
  EXPECT_EQ(result.Bonus->JackpotResult, 200 * 1000 + share);
  EXPECT_EQ(WritesOf(kPlayer).back().amount, result.WinAmount + result.Bonus->BonusResult + result.Bonus->JackpotResult);
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 2));
  std::multiset<std::int64_t> changes;
  for (const auto& m : Modifies()) changes.insert(m.Amount);
  EXPECT_EQ(changes, (std::multiset<std::int64_t>{10, -share}));
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == kPoolStart + 10 - share; }));
  EXPECT_EQ(pool_->Amount(), kPoolStart + 10 - share);

  testkit::LogCapture logs;
  sink_->RefuseWhen([](const auto& w) { return w.status == 2; });
  const std::size_t before = Sent(kPlayer).size();
  Spin(kPlayer, 1000);
  EXPECT_TRUE(logs.WaitFor("settlement refused"));
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 3));  // the feed only
  EXPECT_TRUE(testkit::Eventually([&] { return pool_->Amount() == kPoolStart + 20 - share; }));
  EXPECT_EQ(Modifies().size(), 3u);
  EXPECT_EQ(Ids(kPlayer, before), (std::vector<std::int64_t>{Msg_Jackpot, Msg_Bet}));
  const auto failed = Last<SlotMoxet_Bet>(kPlayer, Msg_Bet);
  EXPECT_EQ(failed.ErrCode, ErrCode_SettlementFailed);
  EXPECT_EQ(failed.ErrorMsg, "Settlement failed!");
  EXPECT_EQ(failed.Amount, 1000);

  // A settlement whose outcome is unknown keeps the share out of the pool and sends its debit;
  // the error line names it.
  sink_->RefuseWhen(nullptr);
  sink_->LoseAnswerWhen([](const auto& w) { return w.status == 2; });
  const std::int64_t pool = kPoolStart + 30 - share;  // with this spin's feed
  const std::int64_t lost = pool / 100 * 10;
  Spin(kPlayer, 1000);
  sink_->LoseAnswerWhen(nullptr);
  EXPECT_EQ(Last<SlotMoxet_Bet>(kPlayer, Msg_Bet).ErrCode, ErrCode_SettlementFailed);
  EXPECT_TRUE(logs.WaitFor(gofmt::Sprintf("[E]jackpot pool 55: settlement of user 101's share %d in tessulslot "
                                          "outcome unknown: the share stays out of the pool",
                                          lost)))
      << logs.Text();
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 5));
  changes.clear();
  for (const auto& m : Modifies()) changes.insert(m.Amount);
  EXPECT_EQ(changes, (std::multiset<std::int64_t>{10, 10, 10, -share, -lost}));
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == pool - lost; }));
  EXPECT_EQ(pool_->Amount(), pool - lost);
}

// A paid spin or a free spin whose settlement is refused keeps nothing it won: no run of free
// spins, no scatters; the free spin itself is used up, and both answer the failure.
TEST_F(MoxetGameTest, RefusedSettlementStoresNoFreeSpins) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = {{kScatter, 1}};  // free frames of scatters only: 60 a spin
  WriteSettings(s);
  WriteTables(Fixed(MakeGrid("SXSXS", "XXXXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('S')));
  GameLogic& game = Start();
  Enter(kPlayer);
  sink_->RefuseWhen([](const auto& w) { return w.status == 2; });
  const std::size_t before = Sent(kPlayer).size();
  Spin(kPlayer, 1000);
  EXPECT_EQ(Ids(kPlayer, before), (std::vector<std::int64_t>{Msg_Bet}));
  EXPECT_EQ(Last<SlotMoxet_Bet>(kPlayer, Msg_Bet).ErrCode, ErrCode_SettlementFailed);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), 0);

  sink_->RefuseWhen(nullptr);
  Spin(kPlayer, 1000);
  const auto paid = Last<SlotMoxet_Result>(kPlayer, Msg_Result);
  const std::int64_t run = paid.FreeSpinInner * paid.FreeSpinOuter;
  ASSERT_GT(run, 0);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run);

  sink_->RefuseWhen([](const auto& w) { return w.status == 2; });
  const std::size_t at = Sent(kPlayer).size();
  Spin(kPlayer, 1000);
  EXPECT_EQ(Ids(kPlayer, at), (std::vector<std::int64_t>{Msg_Bet}));
  EXPECT_EQ(Last<SlotMoxet_Bet>(kPlayer, Msg_Bet).ErrCode, ErrCode_SettlementFailed);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run - 1);
  EXPECT_EQ(game.store().Get(kPlayer)->CurScatter, 0);

  sink_->RefuseWhen(nullptr);
  Spin(kPlayer, 1000);
  EXPECT_EQ(Last<FreeSpinResult>(kPlayer, Msg_FreeResult).CurScatter, 0);
  EXPECT_EQ(game.store().Get(kPlayer)->CurScatter, 60);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run - 2);
}

// A spin whose free-spin record is gone after the stake was charged is not played: the stake
// goes back under the settlement score type, with an error line, and feeds nothing.
TEST_F(MoxetGameTest, RecordGoneAfterTheStakeGivesTheStakeBack) {
  WriteTables(Fixed(MakeGrid("XXXXN", "AAAXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('A')));
  GameLogic& game = Start();
  Enter(kPlayer);
  sink_->RefuseWhen([&game, clock = clock_](const auto& w) {
    if (w.status == 1) game.store().userExit(w.userId, clock->Unix());  // no spins left: dropped at once
    return false;
  });
  testkit::LogCapture logs;
  Spin(kPlayer, 1000);
  EXPECT_EQ(MoneyOf(kPlayer), (std::vector<std::string>{"-1000 s1 5501 tessulslot", "1000 s2 5502 tessulslot"}));
  EXPECT_EQ(Last<SlotMoxet_Bet>(kPlayer, Msg_Bet).ErrCode, ErrCode_NotExist);
  EXPECT_EQ(logs.Count("the free-spin record of user 101 is gone after the stake 1000 was charged"), 1);
  EXPECT_TRUE(core_.Calls("ModifyJackpot").empty());
  EXPECT_EQ(Ids(kPlayer).back(), Msg_Bet);
}

// Three scatters win inner x outer spins, shown in the result; a pending free spin is played on
// any bet message whatever its amount, takes no stake and settles under 5503 (5504 when an
// advertisement granted it) at the run's bet.
TEST_F(MoxetGameTest, FreeSpinsArePlayedWhateverTheBet) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = {{1, 1}};  // the free frames stay all A: 200000 a spin at bet 1000
  WriteSettings(s);
  WriteTables(Fixed(MakeGrid("SXSXS", "XXXXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('A')));
  GameLogic& game = Start();
  Enter(kPlayer);
  Spin(kPlayer, 1000);
  const auto paid = Last<SlotMoxet_Result>(kPlayer, Msg_Result);
  ASSERT_GT(paid.FreeSpinInner, 0);
  const std::int64_t run = paid.FreeSpinInner * paid.FreeSpinOuter;
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run);

  for (std::int64_t amount : {0, 123, 5000}) {
    Spin(kPlayer, amount);
    const auto free = Last<FreeSpinResult>(kPlayer, Msg_FreeResult);
    EXPECT_EQ(free.BetAmount, 1000);
    EXPECT_EQ(free.TotalFreeCount, run);
  }
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run - 3);
  EXPECT_EQ(MoneyOf(kPlayer),
            (std::vector<std::string>{"-1000 s1 5501 tessulslot", "0 s2 5502 tessulslot", "200000 s2 5503 tessulslot",
                                      "200000 s2 5503 tessulslot", "200000 s2 5503 tessulslot"}));

  game.store().addFreeSpin(kPlayer, 1, 100, true, game.Current(), clock_->Unix());  // replaces what was pending
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), 1);
  Spin(kPlayer, 1000);
  EXPECT_EQ(MoneyOf(kPlayer).back(), "20000 s2 5504 tessulslot");
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), 0);
  Spin(kPlayer, 1000);  // paid again
  EXPECT_EQ(MoneyOf(kPlayer).end()[-2], "-1000 s1 5501 tessulslot");
}

// An advertisement view grants its spins into the game's own store, replacing pending ones.
TEST_F(MoxetGameTest, AdvertisementGrantsIntoTheGamesStore) {
  transaction::Run();
  slotcommon::admanager::Run(false);
  db_.Default("WS_SlotUser_GetInfo", db::Rows({{db::Int(0), db::Int(1), db::Int(5), db::Int(4)}}));
  db_.Default("WS_SlotUser_UseAd", db::Rows({{db::Int(1), db::Int(2)}}));
  GameLogic& game = Start();
  Enter(kPlayer);
  game.store().addFreeSpin(kPlayer, 9, 1000, false, game.Current(), clock_->Unix());
  Send(kPlayer, Msg_UseAd);
  const auto used = Last<SlotMoxet_UsedAd>(kPlayer, Msg_UseAd);
  EXPECT_EQ(used.FreeSpinCount, 4);
  EXPECT_EQ(used.Bet, 100);  // three views left: this one is played at the bet for two
  EXPECT_EQ(used.NextAdBetAmount, 1000);
  const auto record = game.store().Get(kPlayer).value();
  EXPECT_EQ(record.BetAmount, 100);
  EXPECT_EQ(record.LeftCount, 4);
  EXPECT_EQ(record.TotalCount, 4);
  EXPECT_TRUE(record.fromAd);
  EXPECT_EQ(game.common().GetFreeSpinTime(kPlayer), 0);
}

// Entering sends symbols, lines, bet levels, pool and advertisements; MsgID 6 sends symbols,
// lines, advertisements, pool and bet levels. The pool goes only to user ids above 10, and
// the client's own pool query, like any other id, is logged and not answered.
TEST_F(MoxetGameTest, ConfigurationAndPoolMessages) {
  Start();
  sink_->AddUser(7, 1000);
  Enter(kPlayer);
  Enter(7);
  EXPECT_EQ(Ids(kPlayer), (std::vector<std::int64_t>{Msg_Slots, Msg_WinShapes, 6, Msg_Jackpot, Msg_FreeAdConfig}));
  EXPECT_EQ(Ids(7), (std::vector<std::int64_t>{Msg_Slots, Msg_WinShapes, 6, Msg_FreeAdConfig}));
  Send(kPlayer, Msg_GetConfig);
  EXPECT_EQ(Ids(kPlayer, 5), (std::vector<std::int64_t>{Msg_Slots, Msg_WinShapes, Msg_FreeAdConfig, Msg_Jackpot, 6}));
  EXPECT_EQ(Last<SlotMoxet_Jackpot>(kPlayer, Msg_Jackpot).Amount, kPoolStart);
  const auto slots = Last<std::vector<Slot>>(kPlayer, Msg_Slots);
  EXPECT_EQ(codec::json::Marshal(slots), codec::json::Marshal(TestSettings().Slots));
  const auto levels = Last<std::vector<slotcommon::betlevel::BetLevel>>(kPlayer, 6);
  ASSERT_EQ(levels.size(), 5u);
  EXPECT_EQ(levels[0].Bet, 5000);

  testkit::LogCapture logs;
  const std::size_t before = Sent(kPlayer).size();
  Send(kPlayer, Msg_Jackpot);
  Send(kPlayer, Msg_FreeAdConfig);
  Await(game_->onSlotMessage(kPlayer, "moxetslot", "not json"));
  EXPECT_EQ(logs.Count("onSlotMoxetMessage unhandle msg {\"MsgID\":3,\"Data\":\"\"}"), 1);
  EXPECT_EQ(logs.Count("onSlotMoxetMessage unhandle msg {\"MsgID\":10,"), 1);
  EXPECT_EQ(logs.Count("onSlotMoxetMessage Unmarshal data failed not json"), 1);
  EXPECT_EQ(Sent(kPlayer).size(), before);
}

// Leaving with spins pending keeps them 300 seconds: back in time, the player finds them;
// later, the clean-up drops them within its next round. Leaving without spins drops the record.
TEST_F(MoxetGameTest, PendingSpinsOutliveAShortAbsence) {
  GameLogic& game = Start();
  Enter(kPlayer);
  game.store().addFreeSpin(kPlayer, 5, 1000, true, game.Current(), clock_->Unix());
  Send(kPlayer, Msg_Exit);
  clock_->Advance(std::chrono::seconds(290));
  game.checkRemoveUser();
  Enter(kPlayer);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), 5);

  game.userExit(kPlayer);  // the player leaves the hall
  clock_->Advance(std::chrono::seconds(301));
  EXPECT_TRUE(testkit::Eventually([&] { return !game.store().Has(kPlayer); }));  // the timer's round

  Enter(kPlayer);
  Send(kPlayer, Msg_Exit);
  EXPECT_FALSE(game.store().Has(kPlayer));
  Spin(kPlayer, 1000);
  EXPECT_EQ(Last<SlotMoxet_Bet>(kPlayer, Msg_Bet).ErrCode, ErrCode_NotExist);

  // A spin settled after that exit stores what it won; the exit's mark drops it in time.
  game.store().applyTriggers(kPlayer, 1000, 0, {FreeTrigger{2, 4, false}}, game.Current(), clock_->Unix());
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), 8);
  clock_->Advance(std::chrono::seconds(301));
  EXPECT_TRUE(testkit::Eventually([&] { return !game.store().Has(kPlayer); }));
}

// A spin whose settlement outlives its player's exit and the clean-up after it stores the free
// spins it won in a record made anew: the record gets the removal mark and goes the same way.
TEST_F(MoxetGameTest, FreeSpinsStoredAfterTheCleanUpAreMarked) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = {{kScatter, 1}};
  WriteSettings(s);
  WriteTables(Fixed(MakeGrid("SXSXS", "XXXXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('S')));
  GameLogic& game = Start();
  Enter(kPlayer);
  // The settlement is answered after the player left the hall and the clean-up's round.
  sink_->RefuseWhen([&game, clock = clock_](const auto& w) {
    if (w.status != 2) return false;
    game.userExit(w.userId);
    clock->Advance(std::chrono::seconds(301));
    game.checkRemoveUser();
    return false;
  });
  Spin(kPlayer, 1000);
  sink_->RefuseWhen(nullptr);
  const auto paid = Last<SlotMoxet_Result>(kPlayer, Msg_Result);
  const std::int64_t run = paid.FreeSpinInner * paid.FreeSpinOuter;
  ASSERT_GT(run, 0);
  EXPECT_EQ(game.store().getFreeSpinTime(kPlayer), run);
  clock_->Advance(std::chrono::seconds(290));
  game.checkRemoveUser();
  EXPECT_TRUE(game.store().Has(kPlayer));
  clock_->Advance(std::chrono::seconds(11));
  EXPECT_TRUE(testkit::Eventually([&] { return !game.store().Has(kPlayer); }));
}

// A reload that fails keeps the last good settings and tables; a record keeps the version it
// was made under.
TEST_F(MoxetGameTest, ReloadsKeepTheLastGoodAndRecordsTheirOwn) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = {{1, 1}};
  WriteSettings(s);
  GameLogic& game = Start();
  Enter(kPlayer);

  s.Wins[0] = Win{1, {{3, 5}, {5, 100}}};  // A x 5 pays 100 now
  WriteSettings(s);
  WriteConf(kNormalTable, "[{\"Level\":0,\"SlotCounts\":[[[0,0,1]]]}]");  // too few columns: refused
  testkit::LogCapture logs;
  Await(game.initData());
  EXPECT_EQ(logs.Count("slotmoxet_normal_mul.json refused, the last good tables stay"), 1);
  EXPECT_EQ(game.Current()->settings->Wins[0].Rates[1].Win, 100);
  EXPECT_EQ(game.Current()->normal->mgr_list.at(0).levels.at(0).Columns.size(), 15u);

  WriteConf(kSettingsName, "{\"Wins\": 5");
  Await(game.initData());
  EXPECT_EQ(logs.Count("Unmarshal slotmoxet.json failed err:"), 1);
  EXPECT_EQ(game.Current()->settings->Wins[0].Rates[1].Win, 100);

  // Id 0 means "none": a bonus or scatter symbol that has it would silently never play.
  for (const bool bonus : {true, false}) {
    GameSettings zero = s;
    zero.Wins[0] = Win{1, {{3, 5}, {5, 7}}};
    for (Slot& slot : *zero.Slots) {
      if (bonus ? slot.IsBonus > 0 : slot.IsScatter > 0) slot.SlotID = 0;
    }
    WriteSettings(zero);
    Await(game.initData());
    EXPECT_EQ(logs.Count(bonus ? "bonus symbol \"N\" has SlotID 0" : "scatter symbol \"S\" has SlotID 0"), 1)
        << logs.Text();
    EXPECT_EQ(game.Current()->settings->Wins[0].Rates[1].Win, 100);
    EXPECT_NE(game.Current()->bonusId, 0);
    EXPECT_NE(game.Current()->scatterId, 0);
  }

  // The record made on entering still pays A x 5 at 50.
  game.store().addFreeSpin(kPlayer, 1, 1000, false, game.Current(), clock_->Unix());
  Spin(kPlayer, 1000);
  EXPECT_EQ(Last<FreeSpinResult>(kPlayer, Msg_FreeResult).Slots.at(0).WinAmount, 20 * 1000 * 50 / 20);
}

// The simulation draws through the game's spin with user 0, but its feeds and grand shares stay
// in an amount of its own and its free spins in a record of its own: the core's pool and the
// game's store never see them.
TEST_F(MoxetGameTest, SimulationTouchesNoPoolAndNoStore) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = {{1, 1}};
  WriteSettings(s);
  WriteTables(Fixed(kSixBonus), Reels(kBonus, 1, 0), Fixed(All('A')));
  GameLogic& game = Start();
  const SimulationOutcome grand = Await(game.test({.initGold = 100'000, .betAmount = 1000, .maxCount = 50}));
  EXPECT_EQ(grand.bonusCount, 50);
  // Every spin feeds 10 and then takes a tenth of the pool.
  std::int64_t pool = kPoolStart, shares = 0;
  for (int i = 0; i < 50; ++i) {
    pool += 10;
    shares += pool / 100 * 10;
    pool -= pool / 100 * 10;
  }
  EXPECT_EQ(grand.jackpotWin, 50 * 200 * 1000 + shares);
  EXPECT_EQ(grand.poolLeft, pool);

  WriteTables(Fixed(MakeGrid("SXSXS", "XXXXX", "XXXXX")), Reels(Id('X'), 1, 0), Fixed(All('A')));
  Await(game.initData());
  testkit::LogCapture logs;
  game.StartSimulation({"moxet", "100000", "1000", "20"});
  ASSERT_TRUE(logs.WaitFor("moxetslot left["));
  EXPECT_EQ(logs.Count("testing moxet slot initGold[100000] betAmount[1000] maxCount[20]"), 1);
  EXPECT_EQ(logs.Count("测试结果已准备"), 1);
  const SimulationOutcome free = Await(game.test({.initGold = 100'000, .betAmount = 1000, .maxCount = 20}));
  EXPECT_GT(free.freeSpins, 0);
  EXPECT_EQ(free.freeWin, free.freeSpins * 200'000);
  EXPECT_EQ(free.left, 100'000 - 20 * 1000 + free.freeWin);

  // With Test grids, every load spins once for user 0 the same way.
  s.Test = {TestSlots{{5, 5, 5, 5, 5, 5}}};
  WriteSettings(s);
  Await(game.initData());
  EXPECT_EQ(logs.Count("slotmoxet testing"), 1);
  EXPECT_EQ(logs.Count("{\"BetAmount\":100,"), 1);

  EXPECT_TRUE(core_.Calls("ModifyJackpot").empty());
  EXPECT_EQ(corePool_->Amount(), kPoolStart);
  EXPECT_FALSE(game.store().Has(0));
}

// The command line's numbers: absent ones take the defaults, others that are no number count 0.
TEST(MoxetSimulationArgs, Parse) {
  struct Case {
    std::vector<std::string> args;
    std::int64_t gold, bet, count;
  };
  const Case cases[] = {
      {{"moxet"}, 1'000'000'000, 250'000, 1000},
      {{"moxet", "500", "20", "3"}, 500, 20, 3},
      {{"moxet", "x", "2.5", ""}, 0, 0, 0},
      {{"moxet", "1", "1", "99999999999"}, 1, 1, kMaxSimulationSpins},
  };
  for (const Case& c : cases) {
    const SimulationArgs a = ParseSimulationArgs(c.args);
    EXPECT_EQ(a.initGold, c.gold);
    EXPECT_EQ(a.betAmount, c.bet);
    EXPECT_EQ(a.maxCount, c.count);
  }
}

}  // namespace
}  // namespace tidedeck::games::moxetslot
