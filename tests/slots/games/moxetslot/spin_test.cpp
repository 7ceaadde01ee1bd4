// The paid spin's draw as a pure function: lines, bonus cells, the water-pool redraws and the
// bonus, on fixed grids and seeded draws.

#include "slots/games/moxetslot/spin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "slots/games/moxetslot/moxet_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::moxetslot {
namespace {

using namespace test;
using slotcommon::Rng;

std::string Text(const std::optional<std::vector<Result>>& lines) {
  std::string out;
  if (!lines) return "none";
  for (const Result& r : *lines) out += gofmt::Sprintf("%d:%dx%d@%d ", r.WinShapeID, r.SlotID, r.SlotCount, r.WinRate);
  return out;
}

// Runs start at column 0, go through wilds and end at the first other symbol; the first Wins
// entry listing the count pays it, bet x Win / 20 per line.
TEST(MoxetSpin, LinesPayFromTheFirstColumn) {
  struct Case {
    Grid grid;
    std::int64_t bet;
    std::int64_t win;
    std::string lines;
  };
  const Case cases[] = {
      {Line("AAAXX"), 1000, 250, "0:1x3@5 "},
      {Line("BBBXX"), 10, 1, "0:2x3@3 "},         // 30 / 20
      {Line("BBBBX"), 1000, 350, "0:2x4@7 "},     // the first entry has no count 4: the second pays
      {Line("WAWAB"), 1000, 500, "0:1x4@10 "},    // wilds count for A
      {Line("WWWWW"), 1000, 5000, "0:4x5@100 "},  // wilds only count as the wild
      {Line("AAWXX"), 1000, 250, "0:1x3@5 "},
      {Line("WWXAA"), 1000, 0, "none"},           // X fixes the line and pays nothing
      {Line("UAAAX"), 1000, 0, "none"},           // an unknown id is an empty symbol, no wild
      {Line("NNNNN"), 1000, 1500, "0:5x5@30 "},   // bonus and scatter are ordinary on lines
      {Line("SSSXX"), 1000, 50, "0:6x3@1 "},
      // Each line is divided on its own: 20 lines of B x 3 at bet 10 pay 1 each, not 30 in all.
      {MakeGrid("BBBXX", "BBBXX", "BBBXX"), 10, 20,
       "0:2x3@3 1:2x3@3 2:2x3@3 3:2x3@3 4:2x3@3 5:2x3@3 6:2x3@3 7:2x3@3 8:2x3@3 9:2x3@3 10:2x3@3 11:2x3@3 "
       "12:2x3@3 13:2x3@3 14:2x3@3 15:2x3@3 16:2x3@3 17:2x3@3 18:2x3@3 19:2x3@3 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codec::json::Marshal(std::vector<std::int64_t>(c.grid.begin(), c.grid.end())));
    const Machine m = MakeMachine(TestSettings(), c.grid);
    Rng rng(1);
    const SpinOutcome out = getResult(m, 0, c.bet, 0, 0, rng);
    EXPECT_EQ(out.result.WinAmount, c.win);
    EXPECT_EQ(Text(out.result.Lines), c.lines);
    EXPECT_EQ(out.result.BetAmount, c.bet);
    EXPECT_FALSE(out.result.Bonus);
  }
  // The unknown id shows as 0 in the result.
  Rng rng(1);
  EXPECT_EQ(getResult(MakeMachine(TestSettings(), Line("UAAAX")), 0, 1000, 0, 0, rng).result.Slots.at(5), 0);
}

// A bonus cell shows the bonus id + 100 x its multiple, the multiples falling in their bands.
TEST(MoxetSpin, BonusCellsCarryTheirMultiples) {
  const std::pair<std::int64_t, std::int64_t> bands[] = {{0, 0},  {29, 0}, {30, 1}, {41, 1}, {42, 2}, {51, 2},
                                                         {52, 3}, {60, 3}, {61, 4}, {69, 4}, {70, 5}, {76, 5},
                                                         {77, 6}, {82, 6}, {83, 7}, {88, 7}, {89, 8}, {93, 8},
                                                         {94, 9}, {97, 9}, {98, 10}, {99, 10}};
  for (auto [r, multiple] : bands) EXPECT_EQ(MultipleOf(r), multiple) << r;

  GameSettings s = TestSettings();
  s.MinJackpotGameCount = 16;  // no bonus
  const Machine m = MakeMachine(s, All('N'));
  Rng rng(7);
  std::map<std::int64_t, int> seen;
  constexpr int kSpins = 400;
  for (int i = 0; i < kSpins; ++i) {
    const SpinOutcome out = getResult(m, 0, 1000, 0, 0, rng);
    EXPECT_EQ(out.feeds, 1);
    for (std::int64_t cell : out.result.Slots) ++seen[cell];
  }
  std::set<std::int64_t> values;
  for (auto [cell, n] : seen) values.insert(cell);
  EXPECT_EQ(values, (std::set<std::int64_t>{5, 105, 205, 305, 405, 505, 605, 705, 805, 905, 1005}));
  // 30 in 100 keep the plain id, 2 in 100 reach 10.
  const double cells = kSpins * RESULT_COUNT;
  EXPECT_NEAR(seen[5] / cells, 0.30, 0.03);
  EXPECT_NEAR(seen[1005] / cells, 0.02, 0.01);
}

// Control 1 draws again while the line wins exceed the bet, the bonus symbols reach the minimum
// or free spins come (taken back); control 2 while the wins are below the bet and the bonus
// symbols below the minimum. A draw that never passes stands at the bound, with an error line.
TEST(MoxetSpin, WaterPoolControlRedrawsUpToTheBound) {
  // No line of five bonus symbols: these grids win nothing.
  const Grid fiveBonus = MakeGrid("NNNNX", "XXXXX", "NXXXX");
  const Grid sixBonus = MakeGrid("NNNNX", "XXXXX", "NNXXX");
  const Grid threeScatters = MakeGrid("SXSXS", "XXXXX", "XXXXX");
  struct Case {
    const char* name;
    std::int64_t control;
    Grid grid;
    std::int64_t min;
    std::int64_t bet;
    int draws;
    bool bonus;
  };
  const int bound = slotcommon::slotcount::kMaxDraws;
  const Case cases[] = {
      {"win: five bonus symbols, no win", PoolControl_Win, fiveBonus, 6, 1000, bound, false},
      {"win: six bonus symbols", PoolControl_Win, sixBonus, 6, 1000, 1, true},
      {"win: a win of the bet", PoolControl_Win, Line("AAAAA"), 6, 100, 1, false},
      {"win: free spins do not count", PoolControl_Win, threeScatters, 6, 1000, bound, false},
      {"lose: a win above the bet", PoolControl_Lose, Line("AAAAA"), 6, 100, bound, false},
      {"lose: six bonus symbols", PoolControl_Lose, sixBonus, 6, 1000, bound, true},
      {"lose: five bonus symbols", PoolControl_Lose, fiveBonus, 6, 1000, 1, false},
      {"lose: minimum 0 plays a bonus every time", PoolControl_Lose, All('X'), 0, 1000, bound, true},
      {"none: minimum 0", 0, All('X'), 0, 1000, 1, true},
      {"none: a win above the bet", 0, Line("AAAAA"), 6, 100, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameSettings s = TestSettings();
    s.MinJackpotGameCount = c.min;
    const Machine m = MakeMachine(s, c.grid);
    testkit::LogCapture logs;
    Rng rng(3);
    const SpinOutcome out = getResult(m, 0, c.bet, c.control, kScatter, rng);
    EXPECT_EQ(out.draws, c.draws);
    EXPECT_EQ(out.result.Bonus.has_value(), c.bonus);
    EXPECT_EQ(logs.Count("no acceptable draw in 10000 draws, the last one stands"), c.draws == bound ? 1 : 0);
  }
}

// Under control 1 free spins won are taken back and the spin drawn again; each discarded draw
// that showed a bonus symbol has fed the pool already.
TEST(MoxetSpin, ControlTakesFreeSpinsBack) {
  const Machine m = MakeMachine(TestSettings(), MakeGrid("SXSXS", "NXXXX", "XXXXX"));
  Rng rng(5);
  const SpinOutcome lose = getResult(m, 0, 1000, PoolControl_Lose, kScatter, rng);
  ASSERT_EQ(lose.draws, slotcommon::slotcount::kMaxDraws);
  ASSERT_EQ(lose.triggers.size(), static_cast<std::size_t>(lose.draws));
  EXPECT_EQ(lose.feeds, lose.draws);
  for (std::size_t i = 0; i + 1 < lose.triggers.size(); ++i) EXPECT_TRUE(lose.triggers[i].takenBack) << i;
  EXPECT_FALSE(lose.triggers.back().takenBack);  // the last draw stands with its spins

  const SpinOutcome plain = getResult(m, 0, 1000, 0, kScatter, rng);
  ASSERT_EQ(plain.triggers.size(), 1u);
  EXPECT_EQ(plain.result.FreeSpinInner, plain.triggers[0].inner);
  EXPECT_EQ(plain.result.FreeSpinOuter, plain.triggers[0].outer);
  // Without a scatter in the record, the same grid wins nothing.
  EXPECT_TRUE(getResult(m, 0, 1000, 0, 0, rng).triggers.empty());
}

// Bonus boards, fixed: the triggering cells on board 0; respins drawn by column.
TEST(MoxetSpin, BonusRespinsAndFullBoards) {
  const Grid sixBonus = MakeGrid("NXNXN", "XNXNX", "NXXXX");
  struct Case {
    const char* name;
    Grid grid;
    Weights respins;
    std::size_t frames;
    std::int64_t level;
    std::int64_t prize;  // x bet
  };
  const Case cases[] = {
      {"three empty respins end it", sixBonus, Reels(Id('X'), 1, 0), 4, JackpotLevelNone, 0},
      {"a full board 0", All('N'), Reels(Id('X'), 1, 0), 4, JackpotLevelMini, 40},
      {"four full boards end it at once", sixBonus, Reels(kBonus, 1, 0), 2, JackpotLevelGrand, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Machine m = MakeMachine(TestSettings(), Fixed(c.grid), c.respins, Fixed(All('X')));
    Rng rng(11);
    const SpinOutcome out = getResult(m, 0, 100, 0, 0, rng);
    ASSERT_TRUE(out.result.Bonus);
    const Bonus& b = *out.result.Bonus;
    EXPECT_EQ(b.BetAmount, 100);
    EXPECT_EQ(b.RespinCount, 3);
    EXPECT_EQ(b.Frames.size(), c.frames);
    EXPECT_EQ(b.JackpotLevel, c.level);
    EXPECT_EQ(b.JackpotResult, c.prize * 100);
    // The first frame lists the grid's bonus cells at their cells with the multiples they show.
    ASSERT_TRUE(b.Frames[0].Bonuses);
    std::vector<BonusInfo> first;
    for (std::size_t i = 0; i < RESULT_COUNT; ++i)
      if (out.result.Slots[i] % 100 == kBonus) first.push_back({static_cast<std::int64_t>(i), out.result.Slots[i] / 100});
    EXPECT_EQ(codec::json::Marshal(*b.Frames[0].Bonuses), codec::json::Marshal(first));
    std::int64_t sum = 0;
    for (const BonusInfo& info : b.ResultBonuses.value()) sum += info.Multiple * 100;
    EXPECT_EQ(b.BonusResult, sum);
    for (std::size_t f = 1; f < b.Frames.size() && c.respins[0][kBonus % c.respins[0].size()] == 0; ++f)
      EXPECT_FALSE(b.Frames[f].Bonuses) << f;  // an empty respin is a null frame
  }
  const std::int64_t prizes[] = {0, 40, 70, 100, 200};
  for (std::int64_t level = 0; level <= 4; ++level) EXPECT_EQ(obtainJackpot(level, 1000), prizes[level] * 1000);
  EXPECT_EQ(GrandShare(1999), 190);  // (1999 / 100) x 10, not 1999 / 10
  EXPECT_EQ(GrandShare(-5), 0);
}

// Seeded bonuses on a table that lands now and then: a respin that lands resets the three
// respins, so every bonus ends with exactly three empty respins (or four full boards), and no
// three empty respins come before; the level counts the full boards.
TEST(MoxetSpin, BonusKeepsItsRespinsWhileCellsLand) {
  const Machine m =
      MakeMachine(TestSettings(), Fixed(MakeGrid("NXNXN", "XNXNX", "NXXXX")), Reels(kBonus, 1, 12), Fixed(All('X')));
  Rng rng(13);
  std::set<std::int64_t> levels;
  for (int i = 0; i < 200; ++i) {
    const Bonus b = getResult(m, 0, 10, 0, 0, rng).result.Bonus.value();
    levels.insert(b.JackpotLevel);
    int empties = 0;
    for (std::size_t f = 1; f < b.Frames.size(); ++f) {
      empties = b.Frames[f].Bonuses ? 0 : empties + 1;
      if (f + 1 < b.Frames.size()) {
        ASSERT_LT(empties, 3) << "bonus " << i << " frame " << f;
      }
    }
    std::set<std::int64_t> positions;
    bool full[kBoards] = {true, true, true, true};
    for (const BonusInfo& info : *b.ResultBonuses) ASSERT_TRUE(positions.insert(info.Pos).second);
    for (std::int64_t pos = 0; pos < kPositions; ++pos)
      if (!positions.count(pos)) full[pos / RESULT_COUNT] = false;
    const std::int64_t fullBoards = std::count(full, full + kBoards, true);
    EXPECT_EQ(b.JackpotLevel, fullBoards);
    EXPECT_EQ(empties == 3, fullBoards < kBoards) << "bonus " << i;
    EXPECT_EQ(b.JackpotResult, obtainJackpot(fullBoards, 10));
  }
  EXPECT_GE(levels.size(), 2u);  // the table reaches more than one outcome
}

// Test grids replace the table: one is picked, a short one filled up with ids 1 to 10.
TEST(MoxetSpin, TestGridsReplaceTheTable) {
  GameSettings s = TestSettings();
  s.Test = {TestSlots{{1, 2, 3}}};
  const Machine m = NewMachine(s, std::make_shared<const slotcount::MultipleSlotCountManager>(),
                               std::make_shared<const slotcount::MultipleSlotCountManager>(),
                               std::make_shared<const slotcount::MultipleSlotCountManager>());
  testkit::LogCapture logs;
  Rng rng(17);
  const SpinOutcome out = getResult(m, 0, 1000, 0, 0, rng);
  ASSERT_EQ(out.result.Slots.size(), 15u);
  EXPECT_EQ(std::vector<std::int64_t>(out.result.Slots.begin(), out.result.Slots.begin() + 3),
            (std::vector<std::int64_t>{1, 2, 3}));
  for (std::int64_t cell : out.result.Slots) EXPECT_TRUE(cell % 100 <= 7) << cell;  // 8 to 10 are no symbol: 0
  EXPECT_EQ(logs.Count("slotmoxet get15Slots 测试中 [1 2 3 "), 1);
}

TEST(MoxetSpin, ResultDescription) {
  Rng rng(1);
  const Machine m = MakeMachine(TestSettings(), MakeGrid("AAAXX", "AAAXX", "XXXXX"));
  const SpinOutcome out = getResult(m, 0, 1000, 0, 0, rng);
  EXPECT_EQ(getResultDesc(out.result),
            "{\"Slots\":[1,1,1,7,7,1,1,1,7,7,7,7,7,7,7],\"Lines\":[0,1,5,7,9,13,15]}");
  EXPECT_EQ(getResultDesc(getResult(MakeMachine(TestSettings(), All('X')), 0, 1000, 0, 0, rng).result),
            "{\"Slots\":[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7],\"Lines\":null}");
}

}  // namespace
}  // namespace tidedeck::games::moxetslot
