// The line slots as the players meet them: both twins against a fake hall sink, the fake core
// service holding the jackpot pool, settings and fixed grids in a temporary slotconf.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "backend/coreservice/records.h"
#include "base/codec/json.h"
#include "base/user/user_info.h"
#include "base/utils/gofmt.h"
#include "slots/games/zorquinslot/line_fixture.h"
#include "slots/games/zorquinslot/spin.h"
#include "slots/games/zorquinslot/zorquinslot.h"
#include "slots/slotcommon/admanager/admanager.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/slot_fixture.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::zorquinslot {
namespace {

using namespace test;
using testkit::Await;
namespace fs = std::filesystem;

constexpr std::int64_t kPoolStart = 2'000'000;

class LineGameTest : public slotcommon::SlotGameFixture<ZorquinSlot_Message> {
 protected:
  LineGameTest() : SlotGameFixture(kPoolGameId, kPoolStart) {}

  void SetUp() override {
    SlotGameFixture::SetUp();
    for (const Variant* v : {&kZorquinSlot, &kZumbraSlot}) {
      WriteSettings(*v, TestSettings());
      WriteGrid(*v, Line("CCCCC"));
    }
  }

  void WriteSettings(const Variant& v, const GameSettings& s) { WriteConf(v.title, codec::json::Marshal(s)); }
  void WriteGrid(const Variant& v, const Grid& g) { WriteConf(v.tables, TableJson(Fixed(g))); }

  // A started game on this test's files, sink, user manager and pool, its first pool read done.
  std::shared_ptr<GameLogic> Start(const Variant& v, std::chrono::nanoseconds reload = std::chrono::hours(1)) {
    GameOptions o;
    o.root = dir_.String();
    o.reload_period = reload;
    o.common.clock = clock_;
    o.common.check_period = std::chrono::milliseconds(20);
    o.common.users = users_;
    o.pool = pool_;
    auto game = std::make_shared<GameLogic>(v, sink_, std::move(o));
    game->run();
    EXPECT_TRUE(testkit::Eventually([&] { return pool_->Amount() == kPoolStart; }));
    return game;
  }

  void Send(GameLogic& game, std::int64_t uid, std::int64_t msgId, const std::string& data) {
    Await(game.onZorquinSlotMessage(uid, std::string(game.variant().name),
                                    codec::json::Marshal(ZorquinSlot_Message{msgId, data})));
  }
  void Spin(GameLogic& game, std::int64_t uid, std::int64_t amount) {
    Send(game, uid, Msg_Bet, codec::json::Marshal(ZorquinSlot_Bet{amount, ""}));
  }

  // The messages sent to a player (-1: to everyone) under the game's name, from the n-th on.
  std::vector<ZorquinSlot_Message> Sent(const GameLogic& game, std::int64_t uid, std::size_t from = 0) const {
    return SentAs(game.variant().name, uid, from);
  }
  template <class T>
  T Last(const GameLogic& game, std::int64_t uid, std::int64_t msgId) const {
    return LastAs<T>(game.variant().name, uid, msgId);
  }
};

// Both twins charge and settle a spin under their own ids, names and score types, and answer
// with the result: the Part's line A W A A B at bet 2000 pays 5000.
TEST_F(LineGameTest, TwinsChargeAndSettleUnderTheirOwnIds) {
  for (const Variant* v : {&kZorquinSlot, &kZumbraSlot}) {
    SCOPED_TRACE(std::string(v->name));
    WriteGrid(*v, Line("AWAAB"));
    auto game = Start(*v);
    const std::int64_t uid = 100 + v->gameId;
    sink_->AddUser(uid, 10000);
    Spin(*game, uid, 2000);

    auto writes = WritesOf(uid);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].amount, -2000);
    EXPECT_EQ(writes[0].status, 1);
    EXPECT_EQ(writes[0].scoreType, v->gameId * 100 + 1);
    EXPECT_EQ(writes[0].gameId, v->gameId);
    EXPECT_EQ(writes[0].srcName, v->name);
    EXPECT_EQ(writes[1].amount, 5000);
    EXPECT_EQ(writes[1].status, 2);
    EXPECT_EQ(writes[1].scoreType, v->gameId * 100 + 2);
    EXPECT_EQ(sink_->GetUserInfo(uid)->GetUserGold(), 13000);

    auto sent = Sent(*game, uid);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].MsgID, Msg_Result);
    EXPECT_EQ(sent[0].Data,
              R"({"BetAmount":2000,"WinAmount":5000,"Slots":[6,6,6,6,6,0,2,0,0,1,6,6,6,6,6],)"
              R"("Lines":[{"SlotID":0,"SlotCount":4,"WinShapeID":0,"WinRate":50}],)"
              R"("Special":{"SlotID":0,"SlotCount":0,"WinRate1":0,"WinRate2":0},"Jackpot":{"WinShapeID":0,"Amount":0},"FreeSpin":0})");
    ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_BetRecord_Write", uid).size() == 1; }));
    EXPECT_EQ(DbCalls("Game_BetRecord_Write", uid)[0]["@ResultZone"],
              R"({"Slots":[6,6,6,6,6,0,2,0,0,1,6,6,6,6,6],"Lines":[0],"Special":0,"Jackpot":0})");
    EXPECT_TRUE(Modifies().empty()) << "a winning spin feeds nothing";
  }
}

// A jackpot without wild at bet 1000 in the band [500, 5000) with BonusRate 100 takes 20000 of
// the pool of 2000000: credited with the spin, announced to every connection, taken from the
// core's pool, and the new pool sent to the winner.
TEST_F(LineGameTest, JackpotIsPaidFromThePoolAndAnnounced) {
  WriteGrid(kZorquinSlot, Line("JJJJJ"));
  auto game = Start(kZorquinSlot);
  auto info = sink_->AddUser(7, 5000);
  info->SetUserNickName("Alice");
  info->SetUserFaceId(3);
  info->SetUserFaceUrl("http://face/3");
  info->SetUserSex(2);
  info->SetUserVipLevel(4, 0, 0);
  Spin(*game, 7, 1000);

  auto writes = WritesOf(7);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].amount, 20000);
  const auto result = Last<ZorquinSlot_Result>(*game, 7, Msg_Result);
  EXPECT_EQ(result.Jackpot.Amount, 20000);
  EXPECT_FALSE(result.Lines) << "the jackpot line is not listed";
  EXPECT_EQ(game->JackPotAmount(), kPoolStart - 20000) << "taken at once";

  auto everyone = Sent(*game, -1);
  ASSERT_EQ(everyone.size(), 1u);
  EXPECT_EQ(everyone[0].MsgID, Msg_Broadcast);
  EXPECT_EQ(everyone[0].Data,
            R"({"UserID":7,"Amount":20000,"FaceID":3,"FaceChangeIndex":0,"FaceUrl":"http://face/3",)"
            R"("NickName":"Alice","Vip":4,"Sex":2})");

  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 1));
  auto m = Modifies();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Amount, -20000);
  EXPECT_EQ(m[0].UserId, 7);
  EXPECT_EQ(m[0].Desc, "zorquinslot");
  ASSERT_TRUE(testkit::Eventually([&] { return Last<ZorquinSlot_Jackpot>(*game, 7, Msg_Jackpot).Amount != 0; }));
  EXPECT_EQ(Last<ZorquinSlot_Jackpot>(*game, 7, Msg_Jackpot).Amount, kPoolStart - 20000);
}

// Losing spins feed the pool with bet x BetRate / 10000, free ones too; a spin with a line or
// a multiplier feeds nothing.
TEST_F(LineGameTest, OnlyLosingSpinsFeedThePool) {
  struct Case {
    Grid grid;
    bool free;
    std::int64_t feed;
  };
  const Case cases[] = {
      {Line("CCCCC"), false, 20},
      {Line("CCCCC"), true, 20},
      {Line("AABCC"), false, 0},
      {MakeGrid("MCCCC", "CCCCC", "CCCCM"), false, 0},
  };
  auto game = Start(kZorquinSlot);
  std::int64_t uid = 300;
  for (const Case& c : cases) {
    ++uid;
    WriteGrid(kZorquinSlot, c.grid);
    Await(game->initData());
    sink_->AddUser(uid, 100000);
    if (c.free) game->common().AddFreeSpin(uid, 1, 2000, false);
    core_.ClearCalls();
    Spin(*game, uid, 2000);
    ASSERT_EQ(WritesOf(uid).size(), c.free ? 1u : 2u);
    if (c.feed == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(Modifies().empty()) << uid;
      continue;
    }
    ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 1));
    EXPECT_EQ(Modifies()[0].Amount, c.feed);
  }
}

// Free spins awarded at a bet are stored at that bet and played at it, without a stake and with
// score type +3, whatever the player sends; a refused bet keeps the stored spin. (A table
// column of free-spin symbols only is refused, so the award comes from a Count of 0 here.)
TEST_F(LineGameTest, FreeSpinsArePlayedAtTheStoredBet) {
  GameSettings always = TestSettings();
  always.FreeSpin.Time = {{0, 5}};
  WriteSettings(kZorquinSlot, always);
  auto game = Start(kZorquinSlot);
  sink_->AddUser(8, 100000);
  Spin(*game, 8, 1000);
  EXPECT_EQ(Last<ZorquinSlot_Result>(*game, 8, Msg_Result).FreeSpin, 5);
  EXPECT_EQ(game->common().GetFreeSpinTime(8), 5);

  WriteSettings(kZorquinSlot, TestSettings());
  WriteGrid(kZorquinSlot, Line("AABCC"));
  Await(game->initData());
  Spin(*game, 8, 5001);  // above MaxBet
  EXPECT_EQ(Last<ZorquinSlot_Bet>(*game, 8, Msg_Bet).ErrorMsg, "Invalid Bet!");
  EXPECT_EQ(game->common().GetFreeSpinTime(8), 5) << "a refused bet keeps the free spin";

  const auto before = WritesOf(8).size();
  Spin(*game, 8, 200);
  auto writes = WritesOf(8);
  ASSERT_EQ(writes.size(), before + 1) << "no stake";
  EXPECT_EQ(writes.back().scoreType, 8703);
  EXPECT_EQ(writes.back().amount, 1000 * 10 / 20);
  EXPECT_EQ(Last<ZorquinSlot_Result>(*game, 8, Msg_Result).BetAmount, 1000);
  EXPECT_EQ(game->common().GetFreeSpinTime(8), 4);
}

// The bet range includes both ends; a refused bet or a refused stake settles nothing.
TEST_F(LineGameTest, BetRangeAndRefusedStake) {
  WriteGrid(kZorquinSlot, Line("AABCC"));  // a win: no feed, whose pool message would come later
  auto game = Start(kZorquinSlot);
  sink_->AddUser(9, 100000);
  struct Case {
    std::int64_t amount;
    const char* refusal;  // null: played
  };
  for (const Case& c : {Case{100, nullptr}, Case{5000, nullptr}, Case{99, "Invalid Bet!"}, Case{5001, "Invalid Bet!"}}) {
    const auto before = WritesOf(9).size();
    const auto sent = Sent(*game, 9).size();
    Spin(*game, 9, c.amount);
    auto now = Sent(*game, 9, sent);
    ASSERT_EQ(now.size(), 1u) << c.amount;
    if (c.refusal) {
      EXPECT_EQ(now[0].MsgID, Msg_Bet);
      EXPECT_EQ(now[0].Data, std::string(R"({"Amount":0,"ErrorMsg":")") + c.refusal + "\"}");
      EXPECT_EQ(WritesOf(9).size(), before) << c.amount;
    } else {
      EXPECT_EQ(now[0].MsgID, Msg_Result);
      EXPECT_EQ(WritesOf(9).size(), before + 2) << c.amount;
    }
  }

  sink_->AddUser(10, 500);
  testkit::LogCapture logs;
  Spin(*game, 10, 1000);
  EXPECT_EQ(Last<ZorquinSlot_Bet>(*game, 10, Msg_Bet).ErrorMsg, "Not enough money!");
  EXPECT_EQ(logs.Count("[R]handleZorquinSlotBet WriteMoney failed,UserId[10],amount[1000]"), 1);
  auto writes = WritesOf(10);
  ASSERT_EQ(writes.size(), 1u) << "the refused stake, no settlement";
  EXPECT_FALSE(writes[0].ok);

  // A charge whose outcome is unknown is answered as a refused one, in both twins, and its error
  // line gives an operator what to settle.
  for (const Variant* v : {&kZorquinSlot, &kZumbraSlot}) {
    SCOPED_TRACE(std::string(v->name));
    auto twin = v == &kZorquinSlot ? game : Start(*v);
    const std::int64_t uid = 20 + v->gameId;
    sink_->AddUser(uid, 100000);
    sink_->LoseAnswerWhen([](const auto& w) { return w.status == 1; });
    testkit::LogCapture lost;
    Spin(*twin, uid, 1000);
    sink_->LoseAnswerWhen(nullptr);
    EXPECT_EQ(Last<ZorquinSlot_Bet>(*twin, uid, Msg_Bet).ErrorMsg, "Not enough money!");
    EXPECT_EQ(lost.Count(gofmt::Sprintf("[E]handleZorquinSlotBet stake charge outcome unknown: user %d game %d "
                                        "stake 1000 scoreType %d",
                                        uid, v->gameId, v->gameId * 100 + 1)),
              1)
        << lost.Text();
    EXPECT_EQ(lost.Count("WriteMoney failed"), 0);
    EXPECT_EQ(WritesOf(uid).size(), 1u) << "no settlement";
  }

  // Without any reel table the spin is refused before the stake, and a stored free spin stays.
  fs::remove(dir_.Path() / "slotconf" / "zumbraslotcount_mul.json");
  auto bare = Start(kZumbraSlot);
  bare->common().AddFreeSpin(9, 1, 1000, false);
  Spin(*bare, 9, 1000);
  EXPECT_EQ(Last<ZorquinSlot_Bet>(*bare, 9, Msg_Bet).ErrorMsg, "Game is not available!");
  EXPECT_EQ(bare->common().GetFreeSpinTime(9), 1);
}

// A settlement that was not written is not shown as paid and stores none of the free spins the
// result won. Its jackpot share: a refused write gives it back to the pool without reaching the
// core; a write whose outcome is unknown keeps it out of the pool, sends the debit and names it.
TEST_F(LineGameTest, UnwrittenSettlementIsNotShownAsPaid) {
  GameSettings always = TestSettings();
  always.FreeSpin.Time = {{0, 5}};
  WriteSettings(kZorquinSlot, always);
  WriteGrid(kZorquinSlot, Line("JJJJJ"));
  auto game = Start(kZorquinSlot);
  struct Case {
    const char* name;
    bool lost;  // the answer is lost, else the write is refused
    std::int64_t pool;
    std::vector<std::int64_t> debits;
    std::string line;
  };
  const Case cases[] = {
      {"refused", false, kPoolStart, {},
       "[E]Slotcommon.WriteResult [zorquinslot] settlement refused: user 11 game 87 stake 1000 win 20000"},
      {"outcome unknown", true, kPoolStart - 20000, {-20000},
       "[E]jackpot pool 0: settlement of user 11's share 20000 in zorquinslot outcome unknown: the share stays out of "
       "the pool"},
  };
  sink_->AddUser(11, 5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unwritten = [](const auto& w) { return w.status == 2; };
    if (c.lost)
      sink_->LoseAnswerWhen(unwritten);
    else
      sink_->RefuseWhen(unwritten);
    core_.ClearCalls();
    testkit::LogCapture logs;
    const std::size_t before = Sent(*game, 11).size();
    Spin(*game, 11, 1000);
    sink_->RefuseWhen(nullptr);
    sink_->LoseAnswerWhen(nullptr);
    auto sent = Sent(*game, 11, before);
    // The pool's new amount follows a debit's answer, whenever that comes.
    std::erase_if(sent, [](const ZorquinSlot_Message& m) { return m.MsgID == Msg_Jackpot; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].MsgID, Msg_Bet);
    EXPECT_EQ(Last<ZorquinSlot_Bet>(*game, 11, Msg_Bet).ErrorMsg, "Settlement failed!");
    EXPECT_TRUE(Sent(*game, -1).empty()) << "no announcement";
    EXPECT_EQ(game->JackPotAmount(), c.pool);
    EXPECT_EQ(game->common().GetFreeSpinTime(11), 0);
    EXPECT_EQ(logs.Count(c.line), 1) << logs.Text();
    EXPECT_EQ(ModifiedAmounts(c.debits.size()), c.debits);
    EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == c.pool; }));
  }
  // The core holds what the pool shows: a read brings no share back.
  Await(game->initData());
  EXPECT_EQ(game->JackPotAmount(), kPoolStart - 20000);

  Spin(*game, 11, 1000);
  EXPECT_EQ(Last<ZorquinSlot_Result>(*game, 11, Msg_Result).FreeSpin, 5);
  EXPECT_EQ(game->common().GetFreeSpinTime(11), 5) << "paid: stored";
}

// A paid share whose debit fails stays out of the pool: a read of the core's pool does not bring
// it back, and the debit goes to the core again with the pool's next change, in a call of its
// own that names its winner.
TEST_F(LineGameTest, AFailedDebitGoesWithThePoolsNextChange) {
  WriteGrid(kZorquinSlot, Line("JJJJJ"));
  auto game = Start(kZorquinSlot);
  sink_->AddUser(12, 100000);
  core_.Fail("ModifyJackpot");
  testkit::LogCapture logs;
  Spin(*game, 12, 1000);
  EXPECT_EQ(Last<ZorquinSlot_Result>(*game, 12, Msg_Result).Jackpot.Amount, 20000);
  ASSERT_TRUE(logs.WaitFor("[E]jackpot pool 0: ModifyJackpot of user 12's share 20000 in zorquinslot refused, the "
                           "pool stays at 1980000 and the share goes again with the next change"))
      << logs.Text();
  Await(game->initData());
  EXPECT_EQ(corePool_->Amount(), kPoolStart);
  EXPECT_EQ(game->JackPotAmount(), kPoolStart - 20000);

  WriteGrid(kZorquinSlot, Line("CCCCC"));
  Await(game->initData());
  core_.ClearCalls();
  sink_->AddUser(13, 100000);
  Spin(*game, 13, 2000);  // another player's losing spin feeds 20
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 2));
  const auto m = Modifies();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(std::tie(m[0].Amount, m[0].UserId, m[0].Desc), std::make_tuple(-20000, 12, std::string("zorquinslot")));
  EXPECT_EQ(std::tie(m[1].Amount, m[1].UserId), std::make_tuple(20, 13));
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == kPoolStart - 19980; }));
  EXPECT_TRUE(testkit::Eventually([&] { return pool_->Amount() == kPoolStart - 19980; }));
}

// Two jackpot winners at once, one in each twin, are paid from one pool amount each: the second
// share comes from what the first left.
TEST_F(LineGameTest, TwoWinnersAtOnceArePaidFromOnePoolAmountEach) {
  WriteGrid(kZorquinSlot, Line("JJJJJ"));
  WriteGrid(kZumbraSlot, Line("JJJJJ"));
  auto g87 = Start(kZorquinSlot);
  auto g50 = Start(kZumbraSlot);
  sink_->AddUser(21, 5000);
  sink_->AddUser(22, 5000);
  std::thread a([&] { Spin(*g87, 21, 1000); });
  std::thread b([&] { Spin(*g50, 22, 1000); });
  a.join();
  b.join();
  std::vector<std::int64_t> won{Last<ZorquinSlot_Result>(*g87, 21, Msg_Result).Jackpot.Amount,
                                Last<ZorquinSlot_Result>(*g50, 22, Msg_Result).Jackpot.Amount};
  std::sort(won.begin(), won.end());
  EXPECT_EQ(won, (std::vector<std::int64_t>{19800, 20000}));
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 2));
  ASSERT_TRUE(testkit::Eventually([&] { return pool_->Amount() == kPoolStart - 39800; }));
  // The fake core counts a call before it applies it: wait for the second change to land.
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == kPoolStart - 39800; }));
}

// Settings loads: a file that cannot be read, does not decode or names a bad line keeps the last
// good settings and tables; a good reload is in force at once, but the tax rate stays that of
// the first load; keys missing from the file keep their values.
TEST_F(LineGameTest, SettingsLoadsKeepTheLastGoodOne) {
  GameSettings first = TestSettings();
  first.TaxRate = 0;
  WriteSettings(kZorquinSlot, first);
  WriteGrid(kZorquinSlot, Line("AWAAB"));
  auto game = Start(kZorquinSlot);
  const auto good = game->Current();

  struct Case {
    std::function<void()> write;
    const char* line;
  };
  const Case cases[] = {
      {[&] { fs::remove(dir_.Path() / "slotconf" / "ZorquinSlot.json"); }, "[E]read ZorquinSlot.json failed"},
      {[&] { WriteConf("ZorquinSlot", "{\"MinBet\": 5,"); }, "[E]Unmarshal ZorquinSlot.json failed err:"},
      {[&] { WriteConf("ZorquinSlot", R"({"MinBet": 5, "WinShpes": [{"Shape": 11111}, {"Shape": 1310}]})"); },
       "[E]Unmarshal ZorquinSlot.json failed err:WinShpes[1]: Shape 1310"},
  };
  for (const Case& c : cases) {
    c.write();
    WriteGrid(kZorquinSlot, Line("CCCCC"));
    testkit::LogCapture logs;
    Await(game->initData());
    EXPECT_EQ(logs.Count(c.line), 1) << logs.Text();
    EXPECT_EQ(game->Current().get(), good.get()) << c.line;
  }

  WriteConf("zorquinslotcount_mul", "[{\"Level\":0,\"SlotCounts\":[[[1]]]}]");  // too few columns
  WriteConf("ZorquinSlot", R"({"maxbet": 9000, "taxrate": 50})");
  testkit::LogCapture logs;
  Await(game->initData());
  EXPECT_EQ(logs.Count("zorquinslotcount_mul.json refused, the last good tables stay"), 1) << logs.Text();
  EXPECT_EQ(game->Current()->settings->MaxBet, 9000);
  EXPECT_EQ(game->Current()->settings->MinBet, 100) << "a key missing from the file keeps its value";
  EXPECT_EQ(game->Current()->tables.get(), good->tables.get());

  sink_->AddUser(12, 100000);
  Spin(*game, 12, 8000);
  auto writes = WritesOf(12);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].amount, 8000 * 50 / 20) << "the new MaxBet is in force";
  EXPECT_EQ(writes[1].tax, 0) << "the tax rate of the first load stays";

  // The timer reloads on its own.
  auto timed = Start(kZumbraSlot, std::chrono::milliseconds(50));
  WriteConf("zumbraslot", R"({"MaxBet": 7000})");
  EXPECT_TRUE(testkit::Eventually([&] { return timed->Current()->settings->MaxBet == 7000; }));
}

// A counted advertisement view answers MsgID 11 and stores its free spins in the game at the
// bet for one view fewer left, marked as won by an advertisement; the next spin plays one of
// them at that bet without a stake.
TEST_F(LineGameTest, AdvertisementViewStoresFreeSpins) {
  namespace db = testkit::db;
  slotcommon::admanager::Run(false);  // the slot manager starts it in the hall
  WriteGrid(kZorquinSlot, Line("AABCC"));
  auto game = Start(kZorquinSlot);
  sink_->AddUser(15, 1000);
  db_.Default("WS_SlotUser_GetInfo", db::Rows({{db::Int(0), db::Int(0), db::Int(10), db::Int(3)}}));
  db_.Push("WS_SlotUser_UseAd", db::Rows({{db::Int(1), db::Int(6)}}));
  Send(*game, 15, Msg_UseAd, "");
  auto sent = Sent(*game, 15);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].MsgID, Msg_UseAd);
  EXPECT_EQ(sent[0].Data, R"({"FreeSpinCount":3,"Bet":500,"AdCount":6,"NextAdBetAmount":500})");
  EXPECT_EQ(game->common().GetFreeSpinTime(15), 3);
  EXPECT_TRUE(game->common().PeekFreeSpin(15).fromAd);

  Spin(*game, 15, 1000);
  auto writes = WritesOf(15);
  ASSERT_EQ(writes.size(), 1u) << "no stake";
  EXPECT_EQ(writes[0].amount, 500 * 10 / 20);
  EXPECT_EQ(Last<ZorquinSlot_Result>(*game, 15, Msg_Result).BetAmount, 500);
  EXPECT_EQ(game->common().GetFreeSpinTime(15), 2);
}

// MaxNoneFreeCount goes to the slot user manager at each load: once a player has made that many
// paid spins in a row, the spin draws from the table of the free return level.
TEST_F(LineGameTest, MaxNoneFreeCountSendsLongPaidRunsToTheFreeLevel) {
  GameSettings limited = TestSettings();
  limited.MaxNoneFreeCount = 2;
  WriteSettings(kZorquinSlot, limited);
  WriteConf(kZorquinSlot.tables, "[{\"Level\":0,\"SlotCounts\":[" + codec::json::Marshal(Fixed(Line("CCCCC"))) +
                                     "]},{\"Level\":3,\"SlotCounts\":[" +
                                     codec::json::Marshal(Fixed(Line("AAAAA"))) + "]}]");
  auto game = Start(kZorquinSlot);
  sink_->AddUser(16, 100000);
  Await(users_->AddUser(16));
  std::vector<std::int64_t> wins;
  for (int i = 0; i < 3; ++i) {
    Spin(*game, 16, 1000);
    ASSERT_TRUE(testkit::Eventually([&] {
      auto g = users_->Game(16, kZorquinSlot.gameId);
      return g && g->betCount == i + 1;
    }));
    wins.push_back(Last<ZorquinSlot_Result>(*game, 16, Msg_Result).WinAmount);
  }
  EXPECT_EQ(wins, (std::vector<std::int64_t>{0, 0, 1000 * 100 / 20}));
}

// Messages 6 and 8 send the symbols, the lines, the pool and the advertisement figures in that
// order (8 after reporting the entry); 3 sends the pool; 9 reports the exit. Anything else, and
// data that is no envelope, is logged and not answered.
TEST_F(LineGameTest, ConfigurationAndOtherMessages) {
  auto game = Start(kZumbraSlot);
  sink_->AddUser(13, 1000);
  const auto settings = game->Current()->settings;

  Send(*game, 13, Msg_Enter, "");
  ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_AllUser_SetGameStatus", 13).size() == 1; }));
  EXPECT_EQ(DbCalls("Game_AllUser_SetGameStatus", 13)[0]["@IsOnline"], "1");
  Send(*game, 13, Msg_GetConfig, "");
  Send(*game, 13, Msg_Jackpot, "");
  auto sent = Sent(*game, 13);
  ASSERT_EQ(sent.size(), 9u);
  const std::int64_t order[] = {Msg_Slots, Msg_WinShapes, Msg_Jackpot, Msg_FreeAdConfig};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(sent[i].MsgID, order[i % 4]) << i;
  EXPECT_EQ(sent[0].Data, codec::json::Marshal(settings->Slots));
  EXPECT_EQ(sent[1].Data, codec::json::Marshal(settings->WinShpes));
  EXPECT_EQ(sent[2].Data, R"({"Amount":2000000})");
  EXPECT_EQ(sent[3].Data,
            R"({"TotalAdCount":0,"AdCount":0,"FreeSpinCount":0,"Bet":100,"AdBets":[{"AdCount":5,"BetAmount":1000},)"
            R"({"AdCount":3,"BetAmount":500},{"AdCount":0,"BetAmount":100}]})");
  EXPECT_EQ(sent[8].MsgID, Msg_Jackpot);

  Send(*game, 13, Msg_Exit, "");
  ASSERT_TRUE(testkit::Eventually([&] { return DbCalls("Game_AllUser_SetGameStatus", 13).size() == 2; }));
  EXPECT_EQ(DbCalls("Game_AllUser_SetGameStatus", 13)[1]["@IsOnline"], "0");

  testkit::LogCapture logs;
  Send(*game, 13, 42, "x");
  Await(game->onZorquinSlotMessage(13, "zumbraslot", "not json"));
  Send(*game, 13, Msg_Bet, "{bad");
  EXPECT_EQ(logs.Count(R"([R]onZorquinSlotMessage unhandle msg {"MsgID":42,"Data":"x"})"), 1) << logs.Text();
  EXPECT_EQ(logs.Count("[R]onZorquinSlotMessage Unmarshal data failed not json"), 1);
  EXPECT_EQ(logs.Count("[R]handleZorquinSlotBet Unmarshal data failed {bad"), 1);
  EXPECT_EQ(Sent(*game, 13).size(), 9u);
}

}  // namespace
}  // namespace tidedeck::games::zorquinslot
