/*
 * Checks a bet level manager built from an unordered list: the order of its levels, which of them
 * a newbie may use, and lookups between amount and level, including values the list lacks and an
 * empty list.
 */
#include "slots/slotcommon/betlevel/betlevel.h"

#include <gtest/gtest.h>

namespace tidedeck::slotcommon::betlevel {
namespace {

std::vector<std::int64_t> Bets(const std::vector<BetLevel>& levels) {
  std::vector<std::int64_t> out;
  for (const auto& l : levels) out.push_back(l.Bet);
  return out;
}
std::vector<bool> Valid(const std::vector<BetLevel>& levels) {
  std::vector<bool> out;
  for (const auto& l : levels) out.push_back(l.IsValid);
  return out;
}

TEST(BetLevelTest, SortedHighestFirstWithTheNewbieList) {
  // The third field is the base: 800 stays with bet 500, while 0 makes the bet its own base, so
  // 1000 gives 1000. The flags go in false, yet Levels() shows them true.
  auto mgr = NewBetLevelManagerByData({{100, 1, 0, false}, {1000, 3, 0, false}, {500, 2, 800, false}}, 7);
  EXPECT_EQ(Bets(mgr->Levels()), (std::vector<std::int64_t>{1000, 500, 100}));
  EXPECT_EQ(Valid(mgr->Levels()), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Bets(mgr->NewbieLevels()), (std::vector<std::int64_t>{1000, 500, 100}));
  EXPECT_EQ(Valid(mgr->NewbieLevels()), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(mgr->MsgId(), 7);

  struct Case {
    std::int64_t amount, level, levelOfAmount, base, amountOfLevel;
  };
  // amount -> GetLevel / GetLevelAndBase; level -> GetAmountByLevel (unknown: the lowest bet).
  for (const Case c : {Case{1000, 3, 3, 1000, 1000}, Case{500, 2, 2, 800, 500}, Case{100, 1, 1, 100, 100},
                       Case{300, 9, -1, 0, 100}}) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(mgr->GetLevel(c.amount), c.levelOfAmount);
    auto [level, base] = mgr->GetLevelAndBase(c.amount);
    // For the unlisted amount 300, GetLevel gives -1 but this call gives level 0 with base 0,
    // hence the mapping.
    EXPECT_EQ(level, c.levelOfAmount < 0 ? 0 : c.levelOfAmount);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(mgr->GetAmountByLevel(c.level), c.amountOfLevel);
  }
  EXPECT_EQ(mgr->GetLowestBet(), 100);
  EXPECT_EQ(mgr->GetLowestLevel().Level, 1);
}

TEST(BetLevelTest, AnEmptyListIsRejectedByTheCheckAndHarmlessOtherwise) {
  EXPECT_EQ(CheckLevels({}), Error("no bet levels"));
  EXPECT_FALSE(CheckLevels({{100, 1, 0, false}}));
  // Construction does not refuse the list CheckLevels rejects; lookups then fall back to -1 for a
  // level and 0 for a bet.
  auto mgr = NewBetLevelManagerByData({}, 7);
  EXPECT_TRUE(mgr->NewbieLevels().empty());
  EXPECT_EQ(mgr->GetLevel(100), -1);
  EXPECT_EQ(mgr->GetAmountByLevel(1), 0);
  EXPECT_EQ(mgr->GetLowestBet(), 0);
  EXPECT_EQ(mgr->GetLowestLevel().Bet, 0);
}

}  // namespace
}  // namespace tidedeck::slotcommon::betlevel
