// The ways slot through its client messages: spins, refusals, free spins, the pool, the
// configuration messages and the settings loads.

#include <gtest/gtest.h>

#include <thread>

#include "base/user/user_info.h"
#include "slots/games/lumoraslot/game_fixture.h"
#include "testkit/log_capture.h"
#include "testkit/wait.h"

namespace tidedeck::games::lumoraslot {
namespace {

using namespace test;
using Write = testkit::FakeSlotSink::MoneyWrite;

// Plays the slot by sending client messages to a started game and reading what reached the fakes:
// money writes and messages at the sink, and pool changes at the core service. A paid spin writes
// twice, the stake with status 1 and the settlement with status 2, and then answers with a result;
// a stored free spin writes the settlement alone. Settings and grids must be on disk before Start,
// or be loaded afterwards with initData. The fixture's pool starts at 5678, from which the jackpot
// figures below follow.
class LumoraGameTest : public WaysGameTest {};

TEST_F(LumoraGameTest, PaidSpinChargesSettlesAndAnswers) {
  // Each letter fills one reel, so A stands on the first three reels and gives 3 x 3 x 3 = 27
  // ways; the two reels of C end the run at three.
  WriteGrid("AAACC", 'C', 5);
  auto game = Start();
  sink_->AddUser(101, 10000);
  Spin(*game, 101, 100);

  const auto writes = WritesOf(101);
  // Stops before the indexing below if a write is missing. The order counts too: stake first, then
  // settlement.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].amount, -100);
  EXPECT_EQ(writes[0].status, 1);
  // The score types here are the game's 58 followed by two digits: 01 for the stake, 02 for
  // settling a paid spin, 03 for a free spin and 04 for one from an advertisement.
  EXPECT_EQ(writes[0].scoreType, 5801);
  EXPECT_EQ(writes[0].srcName, "lumoraslot");
  // 27 wins of three A at base 10 x 1.5; tax 5 per cent of whole hundreds above the stake.
  EXPECT_EQ(writes[1].amount, 405 - 15);
  // The win exceeds the stake by 405 - 100 = 305, which is 300 in whole hundreds, and 5 per cent
  // of that is 15.
  EXPECT_EQ(writes[1].tax, 15);
  EXPECT_EQ(writes[1].scoreType, 5802);

  // No pool message, since this spin neither feeds the pool nor wins from it.
  EXPECT_EQ(SentIds(101), (std::vector<std::int64_t>{Msg_Result}));
  const auto r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_EQ(r.BetAmount, 100);
  // The player is shown the win before tax, 405, although 390 is what gets written.
  EXPECT_EQ(r.WinAmount, 405);
  EXPECT_FALSE(r.IsFree);
  ASSERT_TRUE(r.Lines);
  EXPECT_EQ(r.Lines->size(), 27u);
  EXPECT_TRUE(Modifies().empty());  // a bet below 100000 feeds nothing
}

TEST_F(LumoraGameTest, RefusedBetsChargeNothingAndKeepTheFreeSpins) {
  testkit::LogCapture logs;
  auto game = Start();
  sink_->AddUser(101, 10000);
  sink_->AddUser(102, 50);
  // Two spins stored at bet 1000, not from an advertisement. They must survive the refusals below.
  game->common().AddFreeSpin(101, 2, 1000, false);

  Spin(*game, 101, 555);  // no bet level: refused before a stored free spin is taken
  EXPECT_EQ(Last<LumoraSlot_Bet>(101, Msg_Bet).ErrorMsg, "Invalid Bet!");
  EXPECT_EQ(game->common().GetFreeSpinTime(101), 2);

  Spin(*game, 102, 100);
  EXPECT_EQ(Last<LumoraSlot_Bet>(102, Msg_Bet).ErrorMsg, "Not enough money!");
  EXPECT_EQ(logs.Count("onRecvBet WriteMoney failed,UserId[102],amount[100]"), 1);

  // A charge whose outcome is unknown: the same answer, and an error line to settle it by hand.
  sink_->AddUser(103, 10000);
  // Matches stakes by their status, so the charge itself is the write whose answer gets lost.
  sink_->LoseAnswerWhen([](const Write& w) { return w.status == 1; });
  Spin(*game, 103, 100);
  sink_->LoseAnswerWhen(nullptr);
  EXPECT_EQ(Last<LumoraSlot_Bet>(103, Msg_Bet).ErrorMsg, "Not enough money!");
  EXPECT_EQ(logs.Count("[E]onRecvBet stake charge outcome unknown: user 103 game 58 stake 100 scoreType 5801"), 1)
      << logs.Text();
  // An unknown outcome must not also be logged as a plain refusal, because the stake may have been
  // taken.
  EXPECT_EQ(logs.Count("WriteMoney failed,UserId[103]"), 0);
  EXPECT_EQ(SentIds(103), (std::vector<std::int64_t>{Msg_Bet}));

  // Data that does not decode is logged but not answered, so player 101 still has just the one
  // refusal from the bet of 555.
  Send(*game, 101, Msg_Bet, "{nope");
  EXPECT_EQ(logs.Count("onRecvBet Unmarshal data failed {nope"), 1);

  // Covers the writes of all players, including the charge of 103 whose answer was lost: it too is
  // recorded as not ok.
  for (const auto& w : sink_->Writes()) EXPECT_FALSE(w.ok) << w.userId << " " << w.amount;
  EXPECT_EQ(SentIds(101), (std::vector<std::int64_t>{Msg_Bet}));
  EXPECT_EQ(SentIds(102), (std::vector<std::int64_t>{Msg_Bet}));
}

TEST_F(LumoraGameTest, StoredFreeSpinPlaysAtItsBet) {
  WriteGrid("AAACC", 'C', 5);
  auto game = Start();
  sink_->AddUser(101, 10000);
  // The last argument marks the spins as coming from an advertisement, which is what selects 5804
  // over 5803 below.
  game->common().AddFreeSpin(101, 2, 1000, true);
  // The 100 sent here is a valid bet level but does not set the stake; the stored 1000 does.
  Spin(*game, 101, 100);

  const auto writes = WritesOf(101);
  ASSERT_EQ(writes.size(), 1u);  // no stake
  EXPECT_EQ(writes[0].scoreType, 5804);  // a free spin from an advertisement
  const auto r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_TRUE(r.IsFree);
  EXPECT_EQ(r.BetAmount, 1000);
  // Base 100 x 1.5 is 150 a way, 4050 in all, ten times the win at a bet of 100.
  EXPECT_EQ(r.WinAmount, 27 * 150);  // base 100 of the stored bet
  EXPECT_EQ(r.RemainFreeTime, 1);
}

TEST_F(LumoraGameTest, FreeSpinsWonAreStoredAndRetrigger) {
  GameSettings s = TestSettings();
  // The number of free symbols is compared with this minimum, so 0 is met even by a grid of C
  // alone.
  s.MinFreeSlotCount = 0;  // every spin wins
  s.FreeTime = 2;
  WriteSettings(s);
  auto game = Start();
  sink_->AddUser(101, 10000);

  Spin(*game, 101, 100);
  auto r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_EQ(r.FreeSpin, 2);
  EXPECT_EQ(r.RemainFreeTime, 2);
  // Peeking does not use up a spin; the next Spin still finds both.
  const auto stored = game->common().PeekFreeSpin(101);
  EXPECT_TRUE(stored.ok);
  EXPECT_EQ(stored.bet, 100);
  EXPECT_FALSE(stored.fromAd);

  Spin(*game, 101, 1000);  // the stored spin, at 100; it wins two more
  r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_TRUE(r.IsFree);
  EXPECT_EQ(r.BetAmount, 100);
  // Two stored, less the one played, plus two won again: 2 - 1 + 2 = 3.
  EXPECT_EQ(r.RemainFreeTime, 3);
  EXPECT_EQ(WritesOf(101).back().scoreType, 5803);
}

TEST_F(LumoraGameTest, FeedAtBigBets) {
  auto game = Start();
  sink_->AddUser(101, 10'000'000);
  // The largest whole bet below the feeding threshold, so it must answer with a result and no pool
  // message.
  Spin(*game, 101, 99999);
  EXPECT_EQ(SentIds(101), (std::vector<std::int64_t>{Msg_Result}));
  Spin(*game, 101, 250000);
  // The change travels to the core service on its own, so it has to be awaited before the calls
  // are read.
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 1));
  const auto m = Modifies();
  ASSERT_EQ(m.size(), 1u);
  // 250000 contains two whole 100000s, and the remaining 50000 adds nothing.
  EXPECT_EQ(m[0].Amount, 2);
  EXPECT_EQ(m[0].UserId, 101);
  EXPECT_EQ(m[0].Desc, "lumoraslot bet");
  // The pool answer comes before the result.
  EXPECT_EQ(SentIds(101, 1), (std::vector<std::int64_t>{Msg_Jackpot, Msg_Result}));
  EXPECT_EQ(Last<LumoraSlot_Jackpot>(101, Msg_Jackpot).Amount, 5680);
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == 5680; }));
}

TEST_F(LumoraGameTest, GrandFanPaysThePoolInWholeHundreds) {
  WriteGrid("CCCCC", 'W', 3);
  auto game = Start();
  auto info = sink_->AddUser(101, 10000);
  info->SetUserNickName("Ada");
  info->SetUserFaceId(7);
  Spin(*game, 101, 100);

  const auto r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_EQ(r.JackpotLevel, JackpotLevelGrand);
  // 5678 cut down to whole hundreds; the other 78 stay in the pool.
  EXPECT_EQ(r.JackpotAmount, 5600);
  EXPECT_TRUE(r.Fan.IsGrand);
  // The amount written is net, so the tax is added back: 5500 above the stake is taxed 275,
  // leaving 5325. The sum also shows that the grid of C adds no win of its own.
  EXPECT_EQ(WritesOf(101).back().amount + WritesOf(101).back().tax, 5600);
  EXPECT_EQ(SentIds(101), (std::vector<std::int64_t>{Msg_Jackpot, Msg_Result}));
  EXPECT_EQ(Last<LumoraSlot_Jackpot>(101, Msg_Jackpot).Amount, 78);

  const auto b = Last<JackPot_Broadcast>(-1, Msg_Broadcast);
  EXPECT_EQ(b.UserID, 101);
  EXPECT_EQ(b.JackpotLevel, 4);
  EXPECT_EQ(b.Amount, 5600);
  EXPECT_EQ(b.NickName, "Ada");
  EXPECT_EQ(b.FaceID, 7);
  ASSERT_TRUE(core_.WaitForCalls("ModifyJackpot", 1));
  EXPECT_EQ(Modifies()[0].Amount, -5600);
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == 78; }));
}

TEST_F(LumoraGameTest, GrandIdListedTwicePaysNoPool) {
  // Differs from the paying grid above just in its last number, 4 instead of 3. The fan still
  // reports a grand, but no pool money may move and nothing is broadcast.
  WriteGrid("CCCCC", 'W', 4);
  auto game = Start();
  sink_->AddUser(101, 10000);
  Spin(*game, 101, 100);
  const auto r = Last<LumoraSlot_Result>(101, Msg_Result);
  EXPECT_TRUE(r.Fan.IsGrand);
  EXPECT_EQ(r.JackpotLevel, 0);
  EXPECT_EQ(r.JackpotAmount, 0);
  EXPECT_TRUE(Sent(-1).empty());
  EXPECT_TRUE(core_.Calls("ModifyJackpot").empty());
}

// Two winners at once in this process: the second sees the pool the first left.
TEST_F(LumoraGameTest, TwoWinnersAreNotPaidFromOneAmount) {
  WriteGrid("CCCCC", 'W', 3);
  auto game = Start();
  sink_->AddUser(101, 10000);
  sink_->AddUser(102, 10000);
  // The lambda uses locals by reference, so the thread has to be joined before they go and before
  // the results are read.
  std::thread other([&] { Spin(*game, 102, 100); });
  Spin(*game, 101, 100);
  other.join();
  const std::int64_t paid =
      Last<LumoraSlot_Result>(101, Msg_Result).JackpotAmount + Last<LumoraSlot_Result>(102, Msg_Result).JackpotAmount;
  // Which player wins first is not fixed, so the sum is checked. One gets 5600 and the other finds
  // 78, which holds no whole hundred; paying both from one amount would give 11200.
  EXPECT_EQ(paid, 5600);
  EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == 78; }));
}

// Not written: the failure answer after the pool the draw showed, and no free spins stored from
// the result. A refused settlement gives the share back to the pool; one whose outcome is
// unknown keeps it out, sends the debit and names the share.
TEST_F(LumoraGameTest, UnwrittenSettlementIsNotReportedAsPaid) {
  GameSettings s = TestSettings();
  // Makes the free-spin check at the end count: had the result been stored, two spins would be
  // there instead of 0.
  s.MinFreeSlotCount = 0;  // every spin wins free spins
  s.FreeTime = 2;
  WriteSettings(s);
  WriteGrid("CCCCC", 'W', 3);
  auto game = Start();
  // One way for a settlement to fail, with the pool, core debits and log line it must leave
  // behind.
  struct Case {
    const char* name;
    std::int64_t uid;
    bool lost;  // the answer is lost, else the write is refused
    std::int64_t pool;
    std::vector<std::int64_t> debits;
    std::string line;
  };
  // Both cases use one game and one pool, so their order matters. The refused case restores 5678
  // and sends no debit, which lets the second draw 5600 again; the other way round it would start
  // from 78.
  const Case cases[] = {
      {"refused", 101, false, 5678, {}, "settlement refused: user 101 game 58 stake 100 win 5600 tax 275 scoreType 5802"},
      {"outcome unknown", 102, true, 78, {-5600},
       "[E]jackpot pool 58: settlement of user 102's share 5600 in lumoraslot outcome unknown: the share stays out of "
       "the pool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->AddUser(c.uid, 10000);
    // Status 2 is the settlement; the stake, with status 1, still goes through, so the failure
    // comes after the draw.
    const auto unwritten = [](const Write& w) { return w.status == 2; };
    if (c.lost)
      sink_->LoseAnswerWhen(unwritten);
    else
      sink_->RefuseWhen(unwritten);
    // Created anew for each case, so a line from the earlier case is not counted again.
    testkit::LogCapture logs;
    Spin(*game, c.uid, 100);
    sink_->RefuseWhen(nullptr);
    sink_->LoseAnswerWhen(nullptr);

    EXPECT_EQ(Last<LumoraSlot_Bet>(c.uid, Msg_Bet).ErrorMsg, "Settlement failed!");
    EXPECT_EQ(SentIds(c.uid), (std::vector<std::int64_t>{Msg_Jackpot, Msg_Bet}));
    EXPECT_EQ(Last<LumoraSlot_Jackpot>(c.uid, Msg_Jackpot).Amount, 78) << "shown with the draw";
    EXPECT_EQ(pool_->Amount(), c.pool);
    EXPECT_TRUE(Sent(-1).empty());
    EXPECT_EQ(logs.Count(c.line), 1) << logs.Text();
    EXPECT_EQ(game->common().GetFreeSpinTime(c.uid), 0);
    EXPECT_EQ(ModifiedAmounts(c.debits.size()), c.debits);
    EXPECT_TRUE(testkit::Eventually([&] { return corePool_->Amount() == c.pool; }));
  }
}

TEST_F(LumoraGameTest, ConfigurationMessages) {
  testkit::LogCapture logs;
  auto game = Start();
  sink_->AddUser(101, 10000);
  game->common().AddFreeSpin(101, 2, 1000, false);

  // The order is part of the check, and the indexes into sent below rely on it.
  const std::vector<std::int64_t> config{Msg_Slots, Msg_Jackpot, Msg_FanConfig, Msg_BetLevel, Msg_FreeAdConfig,
                                         Msg_FreeStatus};
  Send(*game, 101, Msg_GetConfig);
  EXPECT_EQ(SentIds(101), config);
  const auto sent = Sent(101);
  EXPECT_EQ(sent[0].Data, codec::json::Marshal(TestSettings().Slots));
  EXPECT_EQ(sent[1].Data, R"({"Amount":5678})");
  EXPECT_EQ(sent[2].Data, codec::json::Marshal(TestSettings().FanConfig));
  // rfind from position 0 tests for a prefix, so this pins the first bet level and leaves the rest
  // open.
  EXPECT_EQ(sent[3].Data.rfind(R"([{"Bet":250000,"Level":2,"Base":0,"IsValid":true},)", 0), 0u) << sent[3].Data;
  // The free status is a look: the stored spins stay.
  EXPECT_EQ(sent[5].Data, R"({"IsFree":true,"FreeCount":2,"LastBet":1000})");
  EXPECT_EQ(game->common().GetFreeSpinTime(101), 2);
  EXPECT_EQ(logs.Count(R"(lumoraslot.writeGameMsg {"MsgID":14,"Data":"{\"IsFree\":true)"), 1);

  Send(*game, 102, Msg_Enter);
  EXPECT_EQ(SentIds(102), config);
  EXPECT_EQ(Last<LumoraSlot_FreeStatus>(102, Msg_FreeStatus).IsFree, false);

  // The pool is told to players only.
  const auto reads = core_.Calls("GetJackpotAmount").size();
  Send(*game, 0, Msg_Jackpot);
  Send(*game, 0, Msg_GetConfig);
  const auto toNobody = SentIds(0);
  // Counts pool messages instead of demanding silence, since the other configuration messages may
  // still go to user 0. The call count below shows that the pool was not even read.
  EXPECT_EQ(std::count(toNobody.begin(), toNobody.end(), Msg_Jackpot), 0);
  EXPECT_EQ(core_.Calls("GetJackpotAmount").size(), reads);

  const std::size_t before = sink_->Cmds().size();
  // These ids are ones the game sends, so as client messages they are logged as unhandled and get
  // no answer.
  for (std::int64_t id : {Msg_Result, Msg_FreeAdConfig, Msg_FreeStatus, Msg_FanConfig})
    Send(*game, 101, id, "x");
  Send(*game, 101, Msg_Exit);
  testkit::Await(game->onMessage(101, "lumoraslot", "{nope"));
  EXPECT_EQ(sink_->Cmds().size(), before);
  EXPECT_EQ(logs.Count("onMessage unhandle msg {\"MsgID\":10"), 1);
  EXPECT_EQ(logs.Count("onMessage unhandle msg {\"MsgID\":14"), 1);
  // Exactly the four ids above: Msg_Exit sends nothing either, but it is not reported as
  // unhandled.
  EXPECT_EQ(logs.Count("onMessage unhandle msg"), 4);
  EXPECT_EQ(logs.Count("onMessage Unmarshal data failed {nope"), 1);
}

TEST_F(LumoraGameTest, ReloadKeepsTheLastGoodFiles) {
  testkit::LogCapture logs;
  WriteGrid("AAACC", 'C', 5);
  auto game = Start();
  sink_->AddUser(101, 100000);

  GameSettings s = TestSettings();
  // A new lowest bet of 50 with base 5, which makes it visible whether the new settings were
  // taken.
  s.BetLevels.push_back({50, 0, 5, true});
  WriteSettings(s);
  WriteConf(kNormalTables, "[{\"Level\":0,\"SlotCounts\":[[[1]]]}]");  // too few columns
  // A reel that gives only the free symbol would make a paid spin's redraw run to its limit.
  WriteConf(kFreeTables, TableJson(Fixed("FCCCC", 'C', 5)));
  // Loads by hand, because the fixture sets the reload period to an hour.
  game->initData();
  // Files are judged one by one: the new settings apply although both reel tables beside them are
  // refused.
  EXPECT_EQ(game->common().BetLevelManager()->GetLowestBet(), 50);
  EXPECT_EQ(logs.Count("lumoraslot_normal_mul.json refused, the last good tables stay"), 1);
  EXPECT_EQ(logs.Count("lumoraslot_free_mul.json refused, the last good tables stay"), 1);
  Spin(*game, 101, 50);
  // 5 x 1.5 = 7.5 is cut to 7 for each way before adding up, so the win is 189 and not 202.
  EXPECT_EQ(Last<LumoraSlot_Result>(101, Msg_Result).WinAmount, 27 * 7);  // the old grid, base 5 x 1.5

  WriteConf("lumoraslot", "{\"BetLevels\":[]}");
  game->initData();
  WriteConf("lumoraslot", "{\"TaxRate\":");
  game->initData();
  // Settings without bet levels and settings cut off halfway are refused with the same message,
  // one line for each load.
  EXPECT_EQ(logs.Count("Unmarshal lumoraslot.json failed err:"), 2);
  EXPECT_EQ(game->Current()->levels->GetLowestBet(), 50);
}

TEST_F(LumoraGameTest, NoReelTablesRefusesBeforeCharging) {
  // Removed before Start, so there are no earlier good tables to fall back on. The normal tables
  // are still there; lacking the free ones is enough to refuse the spin.
  std::filesystem::remove(dir_.Path() / "slotconf" / "lumoraslot_free_mul.json");
  auto game = Start();
  sink_->AddUser(101, 10000);
  game->common().AddFreeSpin(101, 1, 100, false);
  Spin(*game, 101, 100);
  EXPECT_EQ(Last<LumoraSlot_Bet>(101, Msg_Bet).ErrorMsg, "Game is not available!");
  EXPECT_TRUE(WritesOf(101).empty());
  EXPECT_EQ(game->common().GetFreeSpinTime(101), 1);
}

}  // namespace
}  // namespace tidedeck::games::lumoraslot
