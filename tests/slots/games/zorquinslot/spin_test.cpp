// The line slots' draw on fixed grids: lines and wilds, the jackpot combination, the multiplier,
// free spins, the water-pool control and its bound, and the settings checks.

#include "slots/games/zorquinslot/spin.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "slots/games/zorquinslot/line_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::zorquinslot {
namespace {

using namespace test;
namespace slotcount = slotcommon::slotcount;

struct Drawn {
  SpinOutcome out;
};

Drawn Spin(const GameSettings& raw, const Weights& table, std::int64_t bet, bool isFree = false,
           std::int64_t control = 0, std::uint64_t seed = 1) {
  GameSettings s = raw;
  EXPECT_FALSE(CheckSettings(s));
  const PayTable pays = BuildPayTable(s);
  const auto t = Table(table);
  slotcommon::Rng rng(seed);
  return Drawn{getResult(s, pays, t, bet, isFree, control, rng, "ZorquinSlot")};
}

// One paying line as {symbol, count, line, rate}.
using Lines = std::vector<std::array<std::int64_t, 4>>;
Lines LinesOf(const ZorquinSlot_Result& r) {
  Lines out;
  if (r.Lines)
    for (const auto& l : *r.Lines) out.push_back({l.SlotID, l.SlotCount, l.WinShapeID, l.WinRate});
  return out;
}

// Runs from reel 0: wilds extend, the first other symbol fixes the run, a run of wilds only is
// one of the wild's own id; a pay is bet x Win / 20 lines; the jackpot needs a run without wild.
TEST(LineSpinTest, LinesWildsAndTheJackpotCombination) {
  struct Case {
    const char* what;
    Grid grid;
    std::int64_t bet;
    std::int64_t win;
    Lines lines;
    std::optional<std::int64_t> jackpotRate;  // a jackpot on line 0 with this band rate
  };
  const Case cases[] = {
      {"A W A A B pays four of A", Line("AWAAB"), 2000, 5000, {{0, 4, 0, 50}}, {}},
      {"five wilds pay five of the wild", Line("WWWWW"), 2000, 100000, {{2, 5, 0, 1000}}, {}},
      {"B A A A A is one of B", Line("BAAAA"), 2000, 200, {{1, 1, 0, 2}}, {}},
      {"a run broken at reel 2", Line("AABAA"), 2000, 1000, {{0, 2, 0, 10}}, {}},
      {"a wild after the break does not join", Line("ACWAA"), 2000, 0, {}, {}},
      {"leading wilds take the first symbol", Line("WWAAB"), 2000, 5000, {{0, 4, 0, 50}}, {}},
      {"no pay for the count", Line("AAACC"), 2000, 0, {}, {}},
      {"pay divided after the multiplication", Line("AABCC"), 30, 15, {{0, 2, 0, 10}}, {}},
      {"jackpot without wild, bet in the band", Line("JJJJJ"), 1000, 0, {}, 100},
      {"jackpot without wild, bet outside every band", Line("JJJJJ"), 5000, 0, {}, 0},
      {"a jackpot reached with a wild pays nothing", Line("JJWJJ"), 1000, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Spin(TestSettings(), Fixed(c.grid), c.bet);
    const auto& r = d.out.result;
    EXPECT_EQ(r.BetAmount, c.bet);
    EXPECT_EQ(r.WinAmount, c.win);
    EXPECT_EQ(LinesOf(r), c.lines);
    EXPECT_EQ(r.Lines.has_value(), !c.lines.empty()) << "no paying line is null";
    ASSERT_TRUE(r.Slots);
    EXPECT_EQ(*r.Slots, std::vector<std::int64_t>(c.grid.begin(), c.grid.end()));
    EXPECT_EQ(d.out.jackpot, c.jackpotRate.has_value());
    if (c.jackpotRate) {
      EXPECT_EQ(d.out.jackpotRate, *c.jackpotRate);
      EXPECT_EQ(r.Jackpot.WinShapeID, 0);
    }
    EXPECT_EQ(r.Jackpot.Amount, 0) << "the pool's share is the game's";
    EXPECT_EQ(d.out.draws, 1);
  }
}

// A later jackpot line replaces an earlier one; an id that Slots does not list enters the grid
// as 0, not wild, with its line.
TEST(LineSpinTest, LaterJackpotLineAndUnknownSymbols) {
  GameSettings s = TestSettings();
  s.WinShpes = std::vector<WinShape>{{0, "top"}, {11111, "middle"}, {22222, "bottom"}};
  auto d = Spin(s, Fixed(MakeGrid("JJJJJ", "CCCCC", "JJJJJ")), 1000);
  EXPECT_TRUE(d.out.jackpot);
  EXPECT_EQ(d.out.result.Jackpot.WinShapeID, 2);

  testkit::LogCapture logs;
  d = Spin(s, Fixed(MakeGrid("XAACC", "WXCCC", "CCCCC")), 300);
  EXPECT_EQ(logs.Count("[R]GameLogic.getSlot failed 9"), 2);
  EXPECT_EQ(*d.out.result.Slots, (std::vector<std::int64_t>{0, 0, 0, 6, 6, 2, 0, 6, 6, 6, 6, 6, 6, 6, 6}));
  // Row 0: X A A is three of 0 (A pays nothing for three); row 1: W X is two of 0.
  EXPECT_EQ(LinesOf(d.out.result), (Lines{{0, 2, 1, 10}}));
  EXPECT_EQ(d.out.result.WinAmount, 300 * 10 / 3);
}

// The multiplier symbol counts anywhere: each NormalMultiple entry reached that raises the
// largest multiple so far sets it and adds its flag; a flag draws the extra multiple.
TEST(LineSpinTest, MultiplierWithAndWithoutTheExtraDraw) {
  struct Case {
    const char* what;
    std::vector<Normal_Multiple> normal;
    Grid grid;
    SpecialResult special;
  };
  const Case cases[] = {
      {"three: 2 then 5 with the flag", {{2, 2, 0}, {3, 5, 1}}, MakeGrid("MCCCC", "CCMCC", "CCCCM"), {4, 3, 5, 7}},
      {"two: 2 without the flag", {{2, 2, 0}, {3, 5, 1}}, MakeGrid("MCCCC", "CCCCC", "CCCCM"), {4, 2, 2, 0}},
      {"four: 3, raised to 5 with the flag", {{4, 3, 0}, {3, 5, 1}}, MakeGrid("MCCCM", "CCMCC", "CCCCM"), {4, 4, 5, 7}},
      {"a lower multiple later does not count", {{3, 5, 0}, {2, 2, 1}}, MakeGrid("MCCCM", "CCMCC", "CCCCC"), {4, 3, 5, 0}},
      {"one: none reached", {{2, 2, 0}, {3, 5, 1}}, MakeGrid("MCCCC", "CCCCC", "CCCCC"), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSettings s = TestSettings();
    s.Special.NormalMultiple = c.normal;
    const auto r = Spin(s, Fixed(c.grid), 1000).out.result;
    EXPECT_EQ(r.Special.SlotID, c.special.SlotID);
    EXPECT_EQ(r.Special.SlotCount, c.special.SlotCount);
    EXPECT_EQ(r.Special.WinRate1, c.special.WinRate1);
    EXPECT_EQ(r.Special.WinRate2, c.special.WinRate2);
    EXPECT_EQ(SpecialMoney(r), 1000 * (c.special.WinRate1 + c.special.WinRate2));
  }
}

// The extra multiple walks MultiplePercent from the largest multiple down: r of 0..9999 falls
// in the first entry whose Percent reaches it, else its Percent is taken off; past the last
// entry there is none.
TEST(LineSpinTest, ExtraMultipleFollowsTheSortedPercents) {
  GameSettings s = TestSettings();
  s.Special.MultiplePercent = {{5, 2000}, {20, 3000}};  // sorted: 20 for r <= 3000, 5 up to 5000
  std::map<std::int64_t, int> seen;
  constexpr int kSpins = 20000;
  GameSettings checked = s;
  ASSERT_FALSE(CheckSettings(checked));
  const PayTable pays = BuildPayTable(checked);
  const auto table = Table(Fixed(MakeGrid("MCCCC", "CCMCC", "CCCCM")));
  slotcommon::Rng rng(42);
  for (int i = 0; i < kSpins; ++i)
    ++seen[getResult(checked, pays, table, 1000, false, 0, rng, "ZorquinSlot").result.Special.WinRate2];
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[20], kSpins * 0.30, kSpins * 0.02);
  EXPECT_NEAR(seen[5], kSpins * 0.20, kSpins * 0.02);
  EXPECT_NEAR(seen[0], kSpins * 0.50, kSpins * 0.02);
}

// At least Count free-spin symbols award Time, the entries tried from the most spins down;
// a free spin never shows the symbol, so it cannot award more.
TEST(LineSpinTest, FreeSpinsAwardedAndNeverShownInAFreeSpin) {
  struct Case {
    Grid grid;
    std::int64_t awarded;
  };
  const Case cases[] = {
      {MakeGrid("FCCCC", "CCFCC", "CCCCC"), 0},
      {MakeGrid("FCCCC", "CCFCC", "CCCCF"), 5},
      {MakeGrid("FCCCF", "CCFCC", "CCCCF"), 8},
      {MakeGrid("FFCCF", "CCFCF", "CCCCF"), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(Spin(TestSettings(), Fixed(c.grid), 1000).out.result.FreeSpin, c.awarded);

  Weights halfFree(RESULT_COUNT, {0, 0, 0, 0, 0, 1, 1});  // F or C in every cell
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    auto d = Spin(TestSettings(), halfFree, 1000, true, 0, seed);
    EXPECT_EQ(*d.out.result.Slots, std::vector<std::int64_t>(RESULT_COUNT, 6));
    EXPECT_EQ(d.out.result.FreeSpin, 0);
  }
}

// Control 1 draws again while the line wins exceed the bet, free spins come or the multiple
// exceeds 1; control 2 while the line wins are below the bet with no free spins or multiple. A
// free spin has no control. A grid that never suits ends after the bound with an error line.
TEST(LineSpinTest, WaterPoolControlRedrawsWithinTheBound) {
  // Line 0 is either A A A A C (2000 x 50 / 20 = 5000 at bet 2000) or C's (nothing).
  Weights winOrLose = Fixed(Line("AAAAC"));
  for (int reel : {0, 1, 2, 3}) winOrLose[static_cast<std::size_t>(5 + reel)] = {1, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* what;
    Weights table;
    std::int64_t control;
    bool isFree;
    std::function<bool(const ZorquinSlot_Result&)> shown;
    bool bounded;
  };
  const Case cases[] = {
      {"lose: no win above the bet", winOrLose, 1, false, [](auto& r) { return r.WinAmount <= 2000; }, false},
      {"win: no result below the bet", winOrLose, 2, false, [](auto& r) { return r.WinAmount >= 2000; }, false},
      {"lose: free spins are sent back", Fixed(MakeGrid("FCCCC", "CCFCC", "CCCCF")), 1, false,
       [](auto& r) { return r.FreeSpin == 5; }, true},
      {"lose: a multiple above 1 is sent back", Fixed(MakeGrid("MCCCC", "CCCCC", "CCCCM")), 1, false,
       [](auto& r) { return r.Special.WinRate1 == 2; }, true},
      {"win: a multiple is enough", Fixed(MakeGrid("MCCCC", "CCCCC", "CCCCM")), 2, false,
       [](auto& r) { return r.Special.WinRate1 == 2; }, false},
      {"win: nothing ever pays", Fixed(Line("CCCCC")), 2, false, [](auto& r) { return r.WinAmount == 0; }, true},
      {"a free spin is not controlled", Fixed(Line("AAAAC")), 1, true, [](auto& r) { return r.WinAmount == 5000; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint64_t seed = 1; seed <= (c.bounded ? 1u : 30u); ++seed) {
      testkit::LogCapture logs;
      auto d = Spin(TestSettings(), c.table, 2000, c.isFree, c.control, seed);
      EXPECT_TRUE(c.shown(d.out.result));
      if (c.bounded) {
        EXPECT_EQ(d.out.draws, slotcount::kMaxDraws);
        EXPECT_EQ(logs.Count("ZorquinSlot.GameLogic.getResult control " + std::to_string(c.control) +
                             ": no acceptable draw in 10000 draws, the last one stands"),
                  1)
            << logs.Text();
      } else {
        EXPECT_LT(d.out.draws, slotcount::kMaxDraws);
        EXPECT_EQ(logs.Count("[E]"), 0);
      }
    }
  }
}

// A bet of 0 or less draws nothing: the bad-bet line and an empty result.
TEST(LineSpinTest, BadBetGivesAnEmptyResult) {
  testkit::LogCapture logs;
  auto d = Spin(TestSettings(), Fixed(Line("AAAAA")), 0);
  EXPECT_EQ(logs.Count("[R]ZorquinSlot.GameLogic.GetResult betAmount = 0"), 1);
  EXPECT_EQ(codec::json::Marshal(d.out.result),
            R"({"BetAmount":0,"WinAmount":0,"Slots":null,"Lines":null,"Special":{"SlotID":0,"SlotCount":0,"WinRate1":0,"WinRate2":0},"Jackpot":{"WinShapeID":0,"Amount":0},"FreeSpin":0})");
}

// The settlement's description names the grid, the paying lines, the multiplier money and the
// jackpot.
TEST(LineSpinTest, ResultDescription) {
  auto r = Spin(TestSettings(), Fixed(MakeGrid("MCCCC", "AWAAB", "CCCCM")), 2000).out.result;
  r.Jackpot.Amount = 20000;
  EXPECT_EQ(getResultDesc(r),
            R"({"Slots":[4,6,6,6,6,0,2,0,0,1,6,6,6,6,4],"Lines":[0],"Special":4000,"Jackpot":20000})");
  r = Spin(TestSettings(), Fixed(Line("CCCCC")), 2000).out.result;
  EXPECT_EQ(getResultDesc(r), R"({"Slots":[6,6,6,6,6,6,6,6,6,6,6,6,6,6,6],"Lines":null,"Special":0,"Jackpot":0})");
}

// A Shape names a line only with five digits of rows 0 to 2; the lists are sorted at load.
TEST(LineSettingsTest, ShapesCheckedAndListsSorted) {
  for (std::int64_t shape : {-1, 3, 1310, 22223, 100000, 222220}) {
    GameSettings s = TestSettings();
    s.WinShpes->push_back(WinShape{shape, "bad"});
    EXPECT_TRUE(CheckSettings(s)) << shape;
  }
  GameSettings s = TestSettings();
  s.WinShpes = std::vector<WinShape>{{1210, "v"}, {22222, "bottom"}, {0, "top"}};
  s.Special.MultiplePercent = {{2, 1}, {9, 2}, {5, 3}};
  ASSERT_FALSE(CheckSettings(s));
  EXPECT_EQ(codec::json::Marshal(s.Special.MultiplePercent),
            R"([{"Multiple":9,"Percent":2},{"Multiple":5,"Percent":3},{"Multiple":2,"Percent":1}])");
  EXPECT_EQ(codec::json::Marshal(s.FreeSpin.Time), R"([{"Count":4,"Time":8},{"Count":3,"Time":5}])");
  EXPECT_EQ(codec::json::Marshal(s.AdBets),
            R"([{"AdCount":5,"BetAmount":1000},{"AdCount":3,"BetAmount":500},{"AdCount":0,"BetAmount":100}])");
  const PayTable pays = BuildPayTable(s);
  using Cells = std::array<int, COLUMN_COUNT>;
  EXPECT_EQ(pays.lines, (std::vector<Cells>{{0, 6, 12, 8, 4}, {10, 11, 12, 13, 14}, {0, 1, 2, 3, 4}}));
}

}  // namespace
}  // namespace tidedeck::games::zorquinslot
