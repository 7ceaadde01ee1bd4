// The ways slot's draw on fixed grids: ways, wilds, the free symbol, fans and the pool feed.

#include "slots/games/lumoraslot/spin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "slots/games/lumoraslot/ways_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::lumoraslot {

// The operator sits outside the unnamed namespace because comparing two vectors of Result looks it
// up in the namespace of Result itself. Rates are compared exactly, so both sides must take them
// from the same settings.
bool operator==(const Result& a, const Result& b) {
  return a.SlotID == b.SlotID && a.SlotCount == b.SlotCount && a.WinShape == b.WinShape && a.WinRate == b.WinRate;
}

namespace {

using namespace test;

// The ways as listed: all 324 evaluated one by one, sorted by shape, then the shorter and
// repeated shapes removed from the front, position by position.
std::vector<Result> ListedWays(const SlotManager& slots, const std::vector<std::int64_t>& cells) {
  // Each pair is a cell of the third column and its digit in the shape. That column has four
  // cells: the top cell is digit 1 and rows 0 to 2 are digits 2 to 4, while in the other columns
  // row 0 is digit 1.
  const int middle[4][2] = {{kTopCell, 1}, {2, 2}, {7, 3}, {12, 4}};
  std::vector<Result> all;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (const auto& mid : middle)
        for (int l = 0; l < 3; ++l)
          for (int n = 0; n < 3; ++n) {
            // A cell index is row x 5 + column, so i = 2 and j = 0 start the way at cells 10 and 1
            // with digits 3 and 1.
            const int way[5] = {i * 5, j * 5 + 1, mid[0], l * 5 + 3, n * 5 + 4};
            const int digits[5] = {i + 1, j + 1, mid[1], l + 1, n + 1};
            // Stays -1 while the way has shown nothing but wilds.
            std::int64_t sym = -1;
            int count = 0;
            for (int cell : way) {
              const std::int64_t x = cells[static_cast<std::size_t>(cell)];
              // The free symbol ends the run before anything else is asked about the cell, so W W
              // W F leaves no symbol to pay.
              if (x == slots.FreeSlotId()) break;
              if (slots.isMagic(x)) {
                ++count;
                continue;
              }
              // The first symbol that is not wild fixes what the way pays. W A W A B gives A with
              // a count of 4, the leading wild included.
              if (sym < 0) sym = x;
              if (x != sym) break;
              ++count;
            }
            if (sym < 0) continue;
            const double rate = slots.Multiple(sym, count);
            if (rate <= 0) continue;
            // Only the cells in the run make digits, so ways that part after the run give
            // identical entries. Rows 0, 0, 1, 0 with a count of 4 give 1131, since row 1 of the
            // third column is digit 3.
            std::int64_t shape = 0;
            for (int k = 0; k < count; ++k) shape = shape * 10 + digits[k];
            all.push_back(Result{sym, count, shape, rate});
          }
  // Ascending order puts shorter shapes first, as they have fewer digits. Whatever extends or
  // repeats an entry therefore stands behind it, and the loop below need only look forward.
  std::stable_sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.WinShape < b.WinShape; });
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::int64_t s = all[pos].WinShape;
    // Dividing by 10 and 100 finds shapes one or two cells longer: 112 is dropped when 1121
    // follows. Two steps are enough for wins of three to five cells.
    const bool later = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(pos) + 1, all.end(), [&](const Result& r) {
      return r.WinShape == s || r.WinShape / 10 == s || r.WinShape / 100 == s;
    });
    // After an erase the next entry slides into pos, so pos moves on only when an entry is kept.
    if (later)
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(pos));
    else
      ++pos;
  }
  return all;
}

TEST(LumoraWays, PathsBreaksAndWilds) {
  const Machine m = TestMachine();
  struct Case {
    const char* name;
    std::vector<std::int64_t> cells;
    std::vector<Result> want;  // empty: checked by count
    std::size_t count;
  };
  const Case cases[] = {
      // Column 3 shows A in rows 0 and 2 only: two wins of 4 and no win of 3 for 112.
      {"two fours, no three", Cells("AAAAC", "CCCCC", "CCCAC", 'C'), {{0, 4, 1121, 3}, {0, 4, 1123, 3}}, 2},
      {"wilds stand in", Cells("WAWAB", "WAWAB", "WAWAB", 'C'), {}, 81},
      {"wilds then the free symbol", Cells("WWWFA", "WWWFA", "WWWFA", 'W'), {}, 0},
      {"only wilds", Cells("WWWWW", "WWWWW", "WWWWW", 'W'), {}, 0},
      {"free symbol first", Cells("FAAAA", "FAAAA", "FAAAA", 'A'), {}, 0},
      {"every way five", Cells("AAAAA", "AAAAA", "AAAAA", 'A'), {}, 324},
      {"threes collapse", Cells("AAACC", "AAACC", "AAACC", 'C'), {}, 27},
      {"the top cell as one way", Cells("BBCBB", "CCCCC", "CCCCC", 'B'), {{1, 5, 11111, 8}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Result> got = getResults(m.slots, c.cells);
    EXPECT_EQ(got.size(), c.count);
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
    // The comparison covers order as well as content, so getResults must also return its wins by
    // ascending shape.
    EXPECT_EQ(got, ListedWays(m.slots, c.cells));
  }
  // The fifth column is B and ends each run at four, which leaves 3 x 3 x 3 x 3 = 81 wins.
  const auto wilds = getResults(m.slots, Cells("WAWAB", "WAWAB", "WAWAB", 'C'));
  for (const Result& r : wilds) {
    EXPECT_EQ(r.SlotID, Id('A'));
    EXPECT_EQ(r.SlotCount, 4);
    // In a four-digit shape this picks the third digit: 1121 / 10 % 10 is 2.
    EXPECT_NE(r.WinShape / 10 % 10, 1) << r.WinShape;  // not through the top cell (C)
  }
  const auto fives = getResults(m.slots, Cells("AAAAA", "AAAAA", "AAAAA", 'A'));
  EXPECT_EQ(fives.front().WinShape, 11111);
  EXPECT_EQ(fives.back().WinShape, 33433);
}

// Random grids of few symbols (long runs, wilds, free symbols) give what the listed ways give.
TEST(LumoraWays, MatchesTheListedWays) {
  const Machine m = TestMachine();
  // The fixed seed makes the same 3000 grids on each run, so a failing grid number can be
  // reproduced.
  slotcommon::Rng rng(7);
  const char pool[] = "AAABBWWFC";
  std::size_t wins = 0;
  for (int n = 0; n < 3000; ++n) {
    std::vector<std::int64_t> cells(RESULT_COUNT);
    // Repeated letters act as weights: A has 3 chances in 9, B and W have 2 each, F and C have 1.
    // The 9 leaves out the string's terminator.
    for (auto& cell : cells) cell = Id(pool[rng.Intn(9)]);
    const auto want = ListedWays(m.slots, cells);
    ASSERT_EQ(getResults(m.slots, cells), want) << "grid " << n;
    wins += want.size();
  }
  EXPECT_GT(wins, 3000u);  // the grids did win
}

TEST(LumoraWays, UnlistedSymbolIsNoWild) {
  testkit::LogCapture logs;
  const Machine m = TestMachine();
  // Taken as a wild, X would complete five A. The top cell is X too, so no way gets round the
  // third column and each run stops at two.
  EXPECT_TRUE(getResults(m.slots, Cells("AAXAA", "AAXAA", "AAXAA", 'X')).empty());
  EXPECT_GE(logs.Count("SlotManager.isMagic invlaid SlotId 9"), 1);
}

// One spin and what it must give. fan is the id the fan column draws, fanId the one the result
// reports, which is -1 when a paid spin has no wild on top. win is the whole amount, fan included.
struct SpinCase {
  const char* name;
  const char* reels;
  char top;
  std::int64_t fan;
  std::int64_t bet;
  bool isFree;
  std::int64_t win;
  std::int64_t fanId;
  std::int64_t fanWin;
  bool grand;
  bool jackpot;
  std::int64_t freeSpin = 0;
  std::int64_t feed = 0;
  // Raised to 4, it lets a grid with three free symbols pay without granting free spins.
  std::int64_t minFree = 3;
};

TEST(LumoraSpin, WholeSpinsOnFixedGrids) {
  // Free symbols pay on the bet, not the level's base: three at bet 100 give 100 x 2 = 200. The
  // feed is the bet divided by 100000 without remainder, so 250000 gives 2.
  const SpinCase cases[] = {
      // 81 wins of four A at base 10 x 3.
      {"wilds stand in", "WAWAB", 'C', 0, 100, false, 81 * 30, -1, 0, false, false},
      {"no fan without the wild on top", "CCCCC", 'C', 0, 100, false, 0, -1, 0, false, false},
      {"level fan", "CCCCC", 'W', 0, 100, false, 500, 0, 500, false, false},
      {"level fan at ten reference bets", "CCCCC", 'W', 0, 1000, false, 5000, 0, 5000, false, false},
      {"level fan twice in a free spin with the wild on top", "CCCCC", 'W', 0, 100, true, 1000, 0, 500, false, false},
      // 27 wins of three A at base 10 x 1.5 = 405 so far.
      {"all-wins 3 adds twice the win", "AAACC", 'C', 1, 100, true, 405 * 3, 1, 810, false, false},
      {"all-wins 1 adds nothing", "AAACC", 'C', 2, 100, true, 405, 2, 0, false, false},
      {"grand fan", "CCCCC", 'W', 3, 100, false, 0, 3, 0, true, true},
      {"grand id listed twice pays no pool", "CCCCC", 'W', 4, 100, false, 0, 4, 0, true, false},
      {"fan id not listed", "CCCCC", 'W', 7, 100, false, 0, 7, 0, false, false},
      // Free spins draw nothing again, so a reel may show the free symbol three times.
      {"three free symbols below the minimum", "FCCCC", 'C', 5, 100, true, 200, 5, 0, false, false, 0, 0, 4},
      {"four free symbols", "FCCCC", 'F', 5, 100, true, 500, 5, 0, false, false, 5, 0, 4},
      {"six free symbols pay five", "FCCCF", 'C', 5, 100, true, 1000, 5, 0, false, false, 5, 0, 4},
      {"the feed below 100000", "CCCCC", 'C', 5, 99999, false, 0, -1, 0, false, false, 0, 0},
      {"the feed at 100000", "CCCCC", 'C', 5, 100000, false, 0, -1, 0, false, false, 0, 1},
      {"the feed at 250000", "CCCCC", 'C', 5, 250000, false, 0, -1, 0, false, false, 0, 2},
      {"no feed in a free spin", "CCCCC", 'C', 5, 250000, true, 0, 5, 0, false, false, 0, 0},
      // A bet that is no level (a stored free spin's old bet) has base 0: the ways pay nothing.
      {"no level, no base", "AAACC", 'C', 5, 555, false, 0, -1, 0, false, false},
  };
  for (const SpinCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameSettings s = TestSettings();
    s.MinFreeSlotCount = c.minFree;
    const Machine m = TestMachine(s);
    const auto table = Table(Fixed(c.reels, c.top, c.fan));
    slotcommon::Rng rng(1);
    const SpinOutcome out = getResult(m, &table, c.bet, c.isFree, rng);
    const LumoraSlot_Result& r = out.result;
    EXPECT_EQ(r.BetAmount, c.bet);
    EXPECT_EQ(r.IsFree, c.isFree);
    EXPECT_EQ(r.WinAmount, c.win);
    EXPECT_EQ(r.Fan.FanID, c.fanId);
    EXPECT_EQ(r.Fan.WinAmount, c.fanWin);
    EXPECT_EQ(r.Fan.IsGrand, c.grand);
    EXPECT_EQ(out.jackpot, c.jackpot);
    EXPECT_EQ(r.FreeSpin, c.freeSpin);
    EXPECT_EQ(out.feed, c.feed);
    ASSERT_TRUE(r.Slots);
    EXPECT_EQ(r.Slots->size(), 16u);
    EXPECT_EQ((*r.Slots)[kTopCell], Id(c.top));
    // Holds for the jackpot case too: the draw only raises out.jackpot and leaves the amount at 0.
    EXPECT_EQ(r.JackpotAmount, 0);
  }
}

TEST(LumoraSpin, WithoutTableEmptyResult) {
  testkit::LogCapture logs;
  const Machine m = TestMachine();
  slotcommon::Rng rng(1);
  // The bet of 100 does not reach the result; only the free flag does.
  const SpinOutcome out = getResult(m, nullptr, 100, true, rng);
  EXPECT_EQ(codec::json::Marshal(out.result),
            R"({"BetAmount":0,"WinAmount":0,"Slots":null,"Lines":null,"Fan":{"FanID":-1,"WinAmount":0,"IsGrand":false},)"
            R"("IsFree":true,"FreeSpin":0,"RemainFreeTime":0,"JackpotLevel":0,"JackpotAmount":0})");
  EXPECT_EQ(out.feed, 0);
  EXPECT_EQ(logs.Count("GameLogic.getResult 服务器配置有问题"), 1);
}

TEST(LumoraSpin, RecordsOnTheWire) {
  const Machine m = TestMachine();
  const auto table = Table(Fixed("BBBCC", 'W', 0));
  slotcommon::Rng rng(1);
  const SpinOutcome out = getResult(m, &table, 1000, false, rng);
  ASSERT_TRUE(out.result.Lines);
  ASSERT_EQ(out.result.Lines->size(), 36u);  // 3 x 3 x 4 middle cells, the wild top among them
  EXPECT_EQ(codec::json::Marshal(out.result.Lines->front()), R"({"SlotID":1,"SlotCount":3,"WinShape":111,"WinRate":2})");
  // 36 x base 100 x 2, the level fan at ten reference bets.
  EXPECT_EQ(out.result.WinAmount, 7200 + 5000);
  const std::string desc = getResultDesc(out.result);
  // rfind from position 0 tests for a prefix. Slots run row by row with the top cell last, and
  // Lines holds bare shapes.
  EXPECT_EQ(desc.rfind(R"({"Slots":[1,1,1,2,2,1,1,1,2,2,1,1,1,2,2,3],"Lines":[111,112,113,114,121,)", 0), 0u) << desc;

  const Slot a = (*m.settings->Slots)[0];
  EXPECT_EQ(codec::json::Marshal(a), R"({"SlotID":0,"Name":"A","IsMagic":0,"Win3":1.5,"Win4":3,"Win5":10})");
}

}  // namespace
}  // namespace tidedeck::games::lumoraslot
