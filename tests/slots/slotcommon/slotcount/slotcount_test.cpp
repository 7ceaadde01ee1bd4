#include "slots/slotcommon/slotcount/slotcount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utils/gofmt.h"
#include "testkit/log_capture.h"
#include "testkit/temp_dir.h"

namespace tidedeck::slotcommon::slotcount {
namespace {

using Ids = std::vector<std::int64_t>;

// A reel-table file below a temporary root.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_.Path() / "slotconf"); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.Path() / "slotconf" / (name + ".json"), std::ios::trunc) << text;
  }
  std::string Root() const { return dir_.String(); }

  testkit::TempDir dir_;
};

// Weights of one column that always gives symbol id.
std::string Only(std::int64_t id) {
  std::string w = "[";
  for (std::int64_t i = 0; i <= id; ++i) w += (i ? "," : "") + std::string(i == id ? "1" : "0");
  return w + "]";
}

// A bet level of n columns, column c always giving symbol first + c.
std::string Columns(int n, int first = 0) {
  std::string level = "[";
  for (int c = 0; c < n; ++c) level += (c ? "," : "") + Only(first + c);
  return level + "]";
}

TEST(SlotColumnTest, PoolListsEachIdAsOftenAsItsWeight) {
  struct Case {
    Ids weights;
    Ids pool;
    std::size_t counts;
  };
  const Case cases[] = {
      {{0, 5, 3}, {1, 1, 1, 1, 1, 2, 2, 2}, 2},
      {{0, 0, 4}, {2, 2, 2, 2}, 1},
      {{-3, 2, 0, 1}, {1, 1, 3}, 2},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    SlotColumn column = NewSlotColumn(c.weights);
    EXPECT_EQ(column.pool, c.pool);
    EXPECT_EQ(column.SlotCounts.size(), c.counts);
  }
  SlotColumn column = NewSlotColumn({0, 5, 3});
  EXPECT_EQ(column.SlotCounts[1].SlotID, 2);
  EXPECT_EQ(column.SlotCounts[1].Count, 3);
  Rng rng(1);
  EXPECT_EQ(SlotColumn{}.Draw(rng), -1);
}

// The example file, its keys in another case: one entry, one bet level, two columns.
TEST_F(TablesTest, LoadsEntriesWithKeysInAnyCase) {
  Write("example", R"([{"level":2,"SLOTCOUNTS":[[[0,5,3],[2,2,0]]]}])");
  testkit::LogCapture logs;
  auto mgr = NewMultipleSlotCountManager("example", Root());
  ASSERT_EQ(mgr->mgr_list.size(), 1u);
  const SlotCountManager& t = mgr->mgr_list[0];
  EXPECT_EQ(t.Level, 2);
  ASSERT_EQ(t.levels.size(), 1u);
  ASSERT_EQ(t.levels[0].Columns.size(), 2u);
  EXPECT_EQ(t.levels[0].Columns[0].pool, (Ids{1, 1, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(t.levels[0].Columns[1].pool, (Ids{0, 0, 1, 1}));
  EXPECT_EQ(logs.Count("MultipleSlotCountManager.loadData(example) manager count = 1"), 1);

  // A missing or malformed file gives a table object without entries, with the loader's line.
  auto missing = NewMultipleSlotCountManager("absent", Root());
  EXPECT_TRUE(missing->mgr_list.empty());
  EXPECT_EQ(logs.Count("MultipleSlotCountManager.loadData read absent.json failed"), 1);
  Write("broken", "[{");
  EXPECT_TRUE(NewMultipleSlotCountManager("broken", Root())->mgr_list.empty());
  EXPECT_EQ(logs.Count("MultipleSlotCountManager.loadData Unmarshal broken.json failed err:"), 1);
}

TEST_F(TablesTest, GetMgrPicksTheEntryOfTheLevelElseTheFirst) {
  Write("three", gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[%s]},{"Level":1,"SlotCounts":[%s]},)"
                                R"({"Level":3,"SlotCounts":[%s]}])",
                                Columns(1), Columns(1), Columns(1)));
  auto mgr = NewMultipleSlotCountManager("three", Root());
  ASSERT_EQ(mgr->mgr_list.size(), 3u);
  for (auto [asked, got] : {std::pair{4, 0}, {2, 0}, {0, 0}, {1, 1}, {3, 3}})
    EXPECT_EQ(mgr->GetMgr(asked)->Level, got) << "return level " << asked;
  EXPECT_EQ(mgr->GetMgr(4), &mgr->mgr_list[0]);

  Write("single", gofmt::Sprintf(R"([{"Level":3,"SlotCounts":[%s]}])", Columns(1)));
  auto single = NewMultipleSlotCountManager("single", Root());
  for (int level = 0; level <= 4; ++level) EXPECT_EQ(single->GetMgr(level), &single->mgr_list[0]);
  EXPECT_EQ(MultipleSlotCountManager{}.GetMgr(0), nullptr);
}

// Columns that each give one symbol make every grid fixed: 5 columns draw per reel, 15 per
// cell; a bet level beyond the last draws from the last one, one below 0 from the first.
TEST_F(TablesTest, GridsDrawFromTheirColumnsAndClampTheBetLevel) {
  Write("grid", gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[%s,%s]},{"Level":1,"SlotCounts":[%s]}])",
                               Columns(5), Columns(5, 20), Columns(15)));
  auto mgr = NewMultipleSlotCountManager("grid", Root());
  const SlotCountManager& reels = *mgr->GetMgr(0);
  const SlotCountManager& cells = *mgr->GetMgr(1);

  EXPECT_EQ(reels.Get15Slots(0), (Ids{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
  EXPECT_EQ(reels.Get15Slots(7), (Ids{20, 21, 22, 23, 24, 20, 21, 22, 23, 24, 20, 21, 22, 23, 24}));
  EXPECT_EQ(reels.Get15Slots(-1), reels.Get15Slots(0));
  EXPECT_EQ(cells.Get15Slots(0), (Ids{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(reels.GetOneSlot(0, 7), 2);
  EXPECT_EQ(reels.GetOneSlot(9, 13), 23);
  EXPECT_EQ(cells.GetOneSlot(0, 14), 14);

  const SlotCountManager empty;
  EXPECT_TRUE(empty.Get15Slots(0).empty());
  EXPECT_EQ(empty.GetOneSlot(0, 0), -1);
  EXPECT_TRUE(empty.Get16Slots(0, false, 9).empty());
  EXPECT_EQ(empty.GetFanID(1, 1, 0, false), -1);
}

// Outside free spins no reel column shows the free symbol twice and the top cell never shows it
// when column 2 does; in free spins both happen. Columns that mostly give the free symbol make
// every redraw path run many times.
TEST_F(TablesTest, Get16SlotsShowsTheFreeSymbolOncePerColumnOutsideFreeSpins) {
  const std::string mostly_free = "[0,1,0,0,0,0,0,0,0,8]";  // symbol 1 or the free symbol 9
  const std::string half_free = "[0,1,0,0,0,0,0,0,0,1]";    // column 2: often without it
  std::string level = "[";
  for (int c = 0; c < 6; ++c) level += (c ? "," : "") + (c == 2 ? half_free : mostly_free);
  level += "," + Only(4) + "]";
  Write("ways", gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[%s]}])", level));
  auto mgr = NewMultipleSlotCountManager("ways", Root());
  const SlotCountManager& t = *mgr->GetMgr(0);
  constexpr std::int64_t kFree = 9;

  Rng rng(2024);
  int free_top = 0;
  for (int spin = 0; spin < 500; ++spin) {
    Ids cells = t.Get16Slots(0, false, kFree, rng);
    ASSERT_EQ(cells.size(), 16u);
    for (int c = 0; c < 5; ++c) {
      int shown = 0;
      for (int r = 0; r < 3; ++r) shown += cells[static_cast<std::size_t>(r * 5 + c)] == kFree;
      ASSERT_LE(shown, 1) << "spin " << spin << " column " << c;
    }
    const bool column2 = cells[2] == kFree || cells[7] == kFree || cells[12] == kFree;
    if (column2) {
      ASSERT_NE(cells[15], kFree) << "spin " << spin;
    }
    free_top += cells[15] == kFree;
  }
  EXPECT_GT(free_top, 0) << "the top cell may show the free symbol when column 2 does not";

  int repeated = 0;
  for (int spin = 0; spin < 100; ++spin) {
    Ids cells = t.Get16Slots(0, true, kFree, rng);
    repeated += cells[0] == kFree && cells[5] == kFree;
  }
  EXPECT_GT(repeated, 0) << "free spins draw nothing again";
}

// A column that can only give the free symbol (a table no game should load) stops the redraw
// after 10000 draws: the draw stands and an error line says so.
TEST_F(TablesTest, RedrawsStopAtTheDrawLimit) {
  Write("stuck", gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[[%s,%s,%s,%s,%s,%s]]}])", Only(9), Only(1), Only(1),
                                Only(1), Only(1), Only(1)));
  auto mgr = NewMultipleSlotCountManager("stuck", Root());
  testkit::LogCapture logs;
  Ids cells = mgr->GetMgr(0)->Get16Slots(0, false, 9);
  EXPECT_EQ(cells[0], 9);
  EXPECT_EQ(cells[5], 9);
  EXPECT_EQ(cells[10], 9);
  EXPECT_EQ(logs.Count("SlotCountManager.Get16Slots column 0: no acceptable draw in 10000 draws, the last one stands"),
            2);

  int draws = 0;
  const std::int64_t got = DrawUntil([&] { return ++draws; }, [](std::int64_t) { return false; }, "endless");
  EXPECT_EQ(draws, kMaxDraws);
  EXPECT_EQ(got, kMaxDraws);
  EXPECT_EQ(logs.Count("endless: no acceptable draw in 10000 draws"), 1);
  draws = 0;
  EXPECT_EQ(DrawUntil([&] { return ++draws; }, [](std::int64_t s) { return s == 3; }, "three"), 3);
}

TEST_F(TablesTest, GetFanIdDrawsColumnSixOnlyForAWildTopOrAFreeSpin) {
  Write("fans", gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[%s]}])", Columns(7)));
  auto mgr = NewMultipleSlotCountManager("fans", Root());
  const SlotCountManager& t = *mgr->GetMgr(0);
  constexpr std::int64_t kWild = 5;
  EXPECT_EQ(t.GetFanID(kWild, 3, 0, false), -1);
  EXPECT_EQ(t.GetFanID(kWild, kWild, 0, false), 6);
  EXPECT_EQ(t.GetFanID(kWild, 3, 0, true), 6);
  EXPECT_EQ(t.GetFanID(-1, 3, 0, false), -1);
}

// A reload that fails to read, decode or keep the game's rules is refused with an error line,
// and the last good tables stay.
TEST_F(TablesTest, ARefusedReloadKeepsTheLastGoodTables) {
  const TableRules rules{.columns = 7, .symbols = 10, .symbol_columns = 6, .free_symbol = 9};
  const std::string reels = "[0,1,1,0,0,0,0,0,0,1]";
  auto file = [&](const std::string& level) {
    return gofmt::Sprintf(R"([{"Level":0,"SlotCounts":[%s]}])", level);
  };
  auto seven = [&](const std::string& column5, const std::string& fans) {
    std::string level = "[";
    for (int c = 0; c < 5; ++c) level += reels + ",";
    return level + column5 + "," + fans + "]";
  };
  const std::string good = file(seven(reels, Only(12)));  // fan ids are no symbols

  ReelTables tables("lumora", rules, Root());
  EXPECT_TRUE(tables.Get()->mgr_list.empty()) << "nothing before the first load";
  Write("lumora", good);
  ASSERT_TRUE(tables.Reload());
  auto last_good = tables.Get();
  ASSERT_EQ(last_good->mgr_list.size(), 1u);

  struct Case {
    const char* what;
    std::string text;  // empty: the file is removed
    const char* reason;
  };
  const Case cases[] = {
      {"missing file", "", "open "},
      {"not JSON", "[{", ""},
      {"a weight that is no integer", file(seven(reels, "[0,1.5]")), ""},
      {"no entries", "[]", "no entries"},
      {"no bet levels", R"([{"Level":0,"SlotCounts":[]}])", "entry 0 (level 0) has no bet levels"},
      {"too few columns", file(Columns(6)), "entry 0 bet level 0 has 6 columns, 7 needed"},
      {"a column without weight", file(seven("[0,0,-2]", Only(12))), "entry 0 bet level 0 column 5 has no weight above 0"},
      {"a symbol outside the game", file(seven(Only(10), Only(12))), 
       "entry 0 bet level 0 column 5: symbol 10 outside the game's 10 symbols"},
      {"a column of free symbols only", file(seven("[0,0,0,0,0,0,0,0,0,4]", Only(12))),
       "entry 0 bet level 0 column 5 can only give the free symbol 9"},
      {"a pool past the limit", file(seven("[1048576,1]", Only(12))), 
       "entry 0 bet level 0 column 5: weights add up past 1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text.empty())
      std::filesystem::remove(dir_.Path() / "slotconf" / "lumora.json");
    else
      Write("lumora", c.text);
    testkit::LogCapture logs;
    EXPECT_FALSE(tables.Reload());
    EXPECT_EQ(tables.Get(), last_good);
    EXPECT_EQ(logs.Count(std::string("MultipleSlotCountManager lumora.json refused, the last good tables stay: ") +
                         c.reason),
              1)
        << logs.Text();
    EXPECT_EQ(LoadTables("lumora", rules, Root()), nullptr);
  }

  Write("lumora", file(seven("[0,3]", Only(12))));
  EXPECT_TRUE(tables.Reload());
  EXPECT_NE(tables.Get(), last_good);
  EXPECT_EQ(tables.Get()->GetMgr(0)->GetOneSlot(0, 5), 1);
}

}  // namespace
}  // namespace tidedeck::slotcommon::slotcount
