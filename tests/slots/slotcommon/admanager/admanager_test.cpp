#include "slots/slotcommon/admanager/admanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/transaction/trans_base.h"
#include "backend/transaction/tx_test_util.h"
#include "base/codec/json.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/slotcommon.h"
#include "testkit/fake_slot_sink.h"

namespace tidedeck::slotcommon::admanager {
namespace {

namespace db = testkit::db;
using testkit::Await;
using transaction::txtest::FaultLogged;

constexpr const char* kGetInfo = "WS_SlotUser_GetInfo";
constexpr const char* kUseAd = "WS_SlotUser_UseAd";

// A gold hall's manager on the fake database engine: each test starts with an empty cache.
class AdManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transaction::Run();
    admanager::Run(false);
  }
  // A whole WS_SlotUser_GetInfo row: win, used, total, spins per view.
  static db::Answer Info(std::int64_t win, std::int64_t used, std::int64_t total, std::int64_t spins) {
    return db::Rows({{db::Int(win), db::Int(used), db::Int(total), db::Int(spins)}});
  }
  static db::Answer Used(std::int64_t code, std::int64_t used) { return db::Rows({{db::Int(code), db::Int(used)}}); }

  testkit::FakeDbEngine db_;
};

std::string Text(const SlotConfig& c) { return gofmt::Sprintf("%d %d", c.totalAdCount, c.freeSpinCount); }
std::string Text(const SlotUserInfo& u) { return gofmt::Sprintf("%d %d", u.usedAdCount, u.winAmount); }
std::string Text(const UseAdResult& u) { return gofmt::Sprintf("%d %d", u.freeSpinCount, u.usedAdCount); }

// The two procedures each spell the game parameter their own way.
TEST_F(AdManagerTest, ProcedureTextsByteForByte) {
  db_.Default(kGetInfo, Info(1, 2, 3, 4));
  db_.Default(kUseAd, Used(1, 2));
  Await(GetSlotUserInfo(10001, 58));
  Await(UseAd(10001, 87));
  EXPECT_EQ(db_.Texts(kGetInfo).at(0),
            "declare @UserID INT; set @UserID=10001; declare @GameId INT; set @GameId=58; "
            "exec WS_SlotUser_GetInfo @UserID,@GameId");
  EXPECT_EQ(db_.Texts(kUseAd).at(0),
            "declare @UserID INT; set @UserID=10001; declare @GameID INT; set @GameID=87; "
            "exec WS_SlotUser_UseAd @UserID,@GameID");
}

// A whole row is read by position; no row, a failed call, a short row or a mistyped column give
// zeros, the last two with the recover line and the stack at error level.
TEST_F(AdManagerTest, ShortOrMistypedRowsGiveZeros) {
  struct Case {
    const char* proc;
    std::function<std::string()> run;
    db::Row row;
    std::string read;
    std::string zeros;
    std::string recover;
  };
  const Case cases[] = {
      {kGetInfo, [] { return Text(Await(GetSlotUserInfo(7, 58))); },
       {db::Int(900), db::Int(2), db::Int(10), db::Int(3)}, "2 900", "0 0",
       "slotuser.getUserInfo transaction recover err "},
      {kUseAd, [] { return Text(Await(UseAd(7, 58))); }, {db::Int(0), db::Int(4)}, "0 4", "0 0",
       "slotuser.useAd transaction recover err "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc);
    db_.Push(c.proc, db::Rows({c.row}));
    EXPECT_EQ(c.run(), c.read);
    db_.Push(c.proc, db::NoRows());
    EXPECT_EQ(c.run(), c.zeros);
    db_.Push(c.proc, db::CallFails());
    EXPECT_EQ(c.run(), c.zeros);
    {
      testkit::LogCapture logs;
      db::Row row = c.row;
      row.pop_back();
      db_.Push(c.proc, db::Rows({row}));
      EXPECT_EQ(c.run(), c.zeros);
      EXPECT_TRUE(FaultLogged(logs, "[E]",
                              gofmt::Sprintf("%sruntime error: index out of range [%d] with length %d", c.recover,
                                             row.size(), row.size())));
    }
    {
      testkit::LogCapture logs;
      db::Row row = c.row;
      row[1] = db::Int32(*row[1].GetInt64());
      db_.Push(c.proc, db::Rows({row}));
      EXPECT_EQ(c.run(), c.zeros);
      EXPECT_TRUE(FaultLogged(logs, "[E]", c.recover + "interface conversion: interface {} is int32, not int64"));
    }
  }
}

// The game's figures are read once (user id 0) and cached; a user-id-0 query refreshes them, a
// player's does not; a call that gave no row is not cached, so the next use asks again.
TEST_F(AdManagerTest, GameFiguresAreCachedFromUserZero) {
  db_.Push(kGetInfo, db::CallFails());
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "0 0");
  db_.Default(kGetInfo, Info(0, 0, 10, 3));
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "10 3");
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "10 3");
  ASSERT_EQ(db_.Texts(kGetInfo).size(), 2u);
  EXPECT_EQ(testkit::FakeDbEngine::Params(db_.Texts(kGetInfo)[1])["@UserID"], "0");

  db_.Default(kGetInfo, Info(500, 1, 20, 5));
  EXPECT_EQ(Text(Await(GetSlotUserInfo(7, 58))), "1 500");
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "10 3") << "a player's query leaves the cache";
  EXPECT_EQ(Text(Await(GetSlotUserInfo(0, 58))), "1 500");
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "20 5");
  EXPECT_EQ(db_.Texts(kGetInfo).size(), 4u);
}

TEST_F(AdManagerTest, UseAdGrantsTheGameSpinsPerViewOnlyWhenCounted) {
  db_.Default(kGetInfo, Info(0, 0, 10, 3));
  Await(GetSlotConfig(58));
  db_.Push(kUseAd, Used(1, 6));
  EXPECT_EQ(Text(Await(UseAd(7, 58))), "3 6");
  db_.Push(kUseAd, Used(2, 6));
  EXPECT_EQ(Text(Await(UseAd(7, 58))), "0 6");
  // A counted view of a game whose figures were never read reads them now rather than
  // granting nothing.
  db_.Push(kUseAd, Used(1, 1));
  EXPECT_EQ(Text(Await(UseAd(7, 87))), "3 1");
}

// In a chip room nothing is counted or granted, and the database is not asked; a player's
// figures are still read.
TEST_F(AdManagerTest, ChipRoomAsksNothing) {
  testkit::LogCapture logs;
  admanager::Run(true);
  EXPECT_EQ(logs.Count("slotadmgr running isChipRoom[true]"), 1);
  EXPECT_EQ(Text(Await(GetSlotConfig(58))), "0 0");
  EXPECT_EQ(Text(Await(UseAd(7, 58))), "0 0");
  EXPECT_TRUE(db_.Calls().empty());
  db_.Default(kGetInfo, Info(5, 1, 10, 3));
  EXPECT_EQ(Text(Await(GetSlotUserInfo(7, 58))), "1 5");
}

// AdBets [{5,1000},{3,500},{0,100}] with 10 advertisements per player.
class AdFlowTest : public AdManagerTest {
 protected:
  void SetUp() override {
    AdManagerTest::SetUp();
    bets_ = std::vector<FreeAdBet>{{3, 500}, {0, 100}, {5, 1000}};
    SortAdBets(bets_);
    db_.Default(kGetInfo, Info(0, 0, 10, 3));
  }
  AdBetList bets_;
};

TEST_F(AdFlowTest, AdBetWalk) {
  EXPECT_EQ(codec::json::Marshal(bets_), R"([{"AdCount":5,"BetAmount":1000},{"AdCount":3,"BetAmount":500},)"
                                         R"({"AdCount":0,"BetAmount":100}])");
  for (auto [n, bet] : {std::pair{10, 1000}, {5, 1000}, {4, 500}, {3, 500}, {0, 100}, {-1, 100}})
    EXPECT_EQ(getAdBet(bets_, n), bet) << n << " left";
  EXPECT_EQ(getAdBet(AdBetList{}, 4), 0);
  EXPECT_EQ(getAdBet(std::vector<FreeAdBet>{}, 4), 0);
}

TEST_F(AdFlowTest, FreeAdConfigBeforeAnyView) {
  EXPECT_EQ(codec::json::Marshal(Await(FreeAdConfigOf(7, 58, bets_))),
            R"({"TotalAdCount":10,"AdCount":0,"FreeSpinCount":3,"Bet":1000,"AdBets":[{"AdCount":5,"BetAmount":1000},)"
            R"({"AdCount":3,"BetAmount":500},{"AdCount":0,"BetAmount":100}]})");
  EXPECT_EQ(codec::json::Marshal(Await(FreeAdConfigOf(7, 58, AdBetList{}))),
            R"({"TotalAdCount":10,"AdCount":0,"FreeSpinCount":3,"Bet":0,"AdBets":null})");
}

// The spins of a counted view go to the game's store at the bet for one view fewer left; a
// refused view grants nothing.
TEST_F(AdFlowTest, UseAdGrantsIntoTheGamesStore) {
  struct Grant {
    std::int64_t userId, count, bet;
  };
  std::vector<Grant> grants;
  GrantFreeSpins store = [&](std::int64_t userId, std::int64_t count, std::int64_t bet) {
    grants.push_back({userId, count, bet});
  };
  struct Case {
    db::Answer answer;
    std::string reply;
    std::int64_t granted_bet;  // -1: nothing granted
  };
  const Case cases[] = {
      {Used(1, 6), R"({"FreeSpinCount":3,"Bet":500,"AdCount":6,"NextAdBetAmount":500})", 500},
      {Used(1, 10), R"({"FreeSpinCount":3,"Bet":100,"AdCount":10,"NextAdBetAmount":100})", 100},
      {Used(1, 1), R"({"FreeSpinCount":3,"Bet":1000,"AdCount":1,"NextAdBetAmount":1000})", 1000},
      {Used(0, 4), R"({"FreeSpinCount":0,"Bet":0,"AdCount":4,"NextAdBetAmount":0})", -1},
  };
  for (const Case& c : cases) {
    grants.clear();
    db_.Push(kUseAd, c.answer);
    EXPECT_EQ(codec::json::Marshal(Await(UseAdAndGrant(7, 58, bets_, store))), c.reply);
    if (c.granted_bet < 0) {
      EXPECT_TRUE(grants.empty()) << c.reply;
      continue;
    }
    ASSERT_EQ(grants.size(), 1u) << c.reply;
    EXPECT_EQ(grants[0].userId, 7);
    EXPECT_EQ(grants[0].count, 3);
    EXPECT_EQ(grants[0].bet, c.granted_bet);
  }
}

// The common layer as the store: the spins are stored at the bet, marked as won by an
// advertisement.
TEST_F(AdFlowTest, IntoCommonLayerStoresAdvertisementSpins) {
  auto common = NewSlotCommon(std::make_shared<testkit::FakeSlotSink>(), 58, "lumoraslot", 0, "lumoraslot");
  GrantFreeSpins grant = IntoCommonLayer(common);
  db_.Push(kUseAd, Used(1, 6));
  Await(UseAdAndGrant(7, 58, bets_, std::move(grant)));
  EXPECT_EQ(common->GetFreeSpinTime(7), 3);
  const FreeSpin spin = common->PeekFreeSpin(7);
  EXPECT_EQ(spin.bet, 500);
  EXPECT_TRUE(spin.fromAd);
}

}  // namespace
}  // namespace tidedeck::slotcommon::admanager
