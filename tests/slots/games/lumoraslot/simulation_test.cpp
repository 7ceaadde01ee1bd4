// The statistics simulation: its command line, the bankroll replay and a whole run, which
// leaves the core service's pool and the players' free spins alone.

#include "slots/games/lumoraslot/simulation.h"

#include <gtest/gtest.h>

#include "slots/games/lumoraslot/game_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::lumoraslot {
namespace {

using namespace test;

TEST(LumoraSimulation, CommandLine) {
  const Machine m = TestMachine();  // bets 100, 1000, 99999, 100000, 250000
  struct Case {
    std::vector<std::string> args;
    std::optional<std::int64_t> bet;
    std::int64_t amount = 0;
    std::int64_t spins = 0;
  };
  const Case cases[] = {
      {{"fanslot", "0", "100", "1000"}, 100, 10000, 1000},
      {{"fanslot", "1", "2", "3"}, 1000, 2000, 3},
      {{"fanslot", "+4", "1", "7"}, 250000, 250000, 7},
      {{"fanslot", "0", "x", "y"}, 100, 0, 0},
      {{"fanslot", "5", "1", "1"}, std::nullopt},
      {{"fanslot", "-1", "1", "1"}, std::nullopt},
      {{"fanslot", "one", "1", "1"}, std::nullopt},
      {{"fanslot", "0", "1"}, std::nullopt},
      {{"fanslot"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto got = ParseSimulationArgs(c.args, *m.levels);
    ASSERT_EQ(got.has_value(), c.bet.has_value());
    if (!got) continue;
    EXPECT_EQ(got->bet, *c.bet);
    EXPECT_EQ(got->amount, c.amount);
    EXPECT_EQ(got->spins, c.spins);
  }
}

TEST(LumoraSimulation, ReplayOnHandMadeResults) {
  struct Case {
    const char* name;
    std::vector<SimResult> paid;
    std::vector<SimResult> free;
    std::int64_t amount;
    ReplayTotals want;
  };
  // Bet 100, tax rate 5.
  const Case cases[] = {
      {"paid results used up", {{0, 0, 0}, {300, 0, 0}}, {}, 1000, {2, 1100, 100, 10, 200, 300, false}},
      {"bankroll below the bet", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}, 150, {1, 50, -100, 0, 100, 0, true}},
      // Free spins cost nothing and win more free spins; then the paid results go on.
      {"free spins in a chain",
       {{0, 0, 2}, {0, 0, 0}},
       {{500, 0, 0}, {50, 0, 1}, {10, 0, 0}},
       100,
       {5, 460, 360, 25, 200, 560, false}},
      {"pending free spins play on an empty bankroll", {{0, 0, 1}}, {{200, 0, 0}}, 100, {2, 200, 100, 10, 100, 200, false}},
      {"free results used up", {{0, 0, 5}}, {{10, 0, 0}}, 100, {2, 10, -90, 0, 100, 10, false}},
      {"the jackpot is won money", {{0, 5600, 0}}, {}, 100, {1, 5600, 5500, 275, 100, 5600, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayTotals t = Replay(c.paid, c.free, 100, c.amount, 5);
    EXPECT_EQ(t.steps, c.want.steps);
    EXPECT_EQ(t.amount, c.want.amount);
    EXPECT_EQ(t.net, c.want.net);
    EXPECT_EQ(t.tax, c.want.tax);
    EXPECT_EQ(t.totalBet, c.want.totalBet);
    EXPECT_EQ(t.totalWin, c.want.totalWin);
    EXPECT_EQ(t.broke, c.want.broke);
  }
  const ReplayTotals chain = Replay(cases[2].paid, cases[2].free, 100, 100, 5);
  EXPECT_DOUBLE_EQ(chain.ReturnRate(), (560.0 - 25) / 200);
  EXPECT_EQ(Replay({}, {}, 100, 1000, 5).ReturnRate(), 0);
}

class LumoraSimulationRun : public WaysGameTest {};

// Every paid spin feeds the pool and its grand fan wins it; every spin wins free spins. None
// of it reaches the core's pool or user 0's free spins.
TEST_F(LumoraSimulationRun, LeavesThePoolsAlone) {
  testkit::LogCapture logs;
  GameSettings s = TestSettings();
  s.MinFreeSlotCount = 0;
  WriteSettings(s);
  WriteGrid("CCCCC", 'W', 3);
  auto game = Start();
  const std::int64_t shown = pool_->Amount();

  game->SetSimulation({"fanslot", "4", "10", "50"});
  ASSERT_TRUE(logs.WaitFor("转数["));
  EXPECT_EQ(logs.Count("[D]开始测试 带入金额[2500000] 最多测试次数[50] 测试底注[250000]"), 1) << "a debug line";
  EXPECT_EQ(logs.Count("测试结果已准备"), 1);
  EXPECT_EQ(logs.Count("GameLogic.getResult"), 0);

  game->initData();  // every load runs it again
  ASSERT_TRUE(logs.WaitFor("转数[", 2));

  EXPECT_TRUE(core_.Calls("ModifyJackpot").empty());
  EXPECT_FALSE(core_.Calls("GetJackpotAmount").empty());  // the live amount it starts from
  EXPECT_EQ(corePool_->Amount(), 5678);
  EXPECT_EQ(pool_->Amount(), shown);
  EXPECT_EQ(game->common().GetFreeSpinTime(0), 0);
  EXPECT_TRUE(sink_->Writes().empty());
  EXPECT_TRUE(sink_->Cmds().empty());

  // A level outside the list runs nothing.
  testkit::Await(game->test({"fanslot", "9", "10", "50"}));
  EXPECT_EQ(logs.Count("开始测试"), 2);
}

}  // namespace
}  // namespace tidedeck::games::lumoraslot
