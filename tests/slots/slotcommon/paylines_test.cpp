#include "slots/slotcommon/paylines.h"

#include <gtest/gtest.h>

#include <vector>

namespace tidedeck::slotcommon::paylines {
namespace {

// Shapes read as rows from column 0, leading zeros left out; anything else names no line.
TEST(Paylines, ShapesNameLines) {
  struct Case {
    std::int64_t shape;
    bool ok;
    Line cells;
  };
  const Case cases[] = {
      {0, true, {0, 1, 2, 3, 4}},          {11111, true, {5, 6, 7, 8, 9}},  {22222, true, {10, 11, 12, 13, 14}},
      {1210, true, {0, 6, 12, 8, 4}},      {21012, true, {10, 6, 2, 8, 14}}, {1, true, {0, 1, 2, 3, 9}},
      {-1, false, {}},  {3, false, {}},  {22223, false, {}},  {100000, false, {}},  {122222, false, {}},
  };
  for (const Case& c : cases) {
    Line line{};
    EXPECT_EQ(ShapeLine(c.shape, line), c.ok) << c.shape;
    if (c.ok) {
      EXPECT_EQ(line, c.cells) << c.shape;
    }
  }
}

// The first index of an id holds; ids beyond the table and negative ones are found too.
TEST(Paylines, SymbolIndexFindsEveryIdAdded) {
  SymbolIndex index;
  EXPECT_TRUE(index.Add(3, 0));
  EXPECT_FALSE(index.Add(3, 1));
  EXPECT_TRUE(index.Add(SymbolIndex::kDirect + 7, 2));
  EXPECT_TRUE(index.Add(-4, 3));
  EXPECT_EQ(index.Find(3), 0);
  EXPECT_EQ(index.Find(SymbolIndex::kDirect + 7), 2);
  EXPECT_EQ(index.Find(-4), 3);
  const std::int64_t missing[] = {0, 2, 4, 100, SymbolIndex::kDirect, -1};
  for (std::int64_t id : missing) EXPECT_EQ(index.Find(id), -1) << id;
}

TEST(Paylines, TheFirstEntryListingTheCountPays) {
  const std::vector<Win> wins{{1, {{3, 5}}}, {2, {{3, 7}}}, {1, {{3, 9}, {4, 11}}}};
  EXPECT_EQ(RunPay(wins, 1, 3), 5);
  EXPECT_EQ(RunPay(wins, 1, 4), 11);
  EXPECT_EQ(RunPay(wins, 2, 3), 7);
  EXPECT_FALSE(RunPay(wins, 1, 5));
  EXPECT_FALSE(RunPay(wins, 9, 3));
}

}  // namespace
}  // namespace tidedeck::slotcommon::paylines
