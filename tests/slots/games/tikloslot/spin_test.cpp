// The prize slot's settings, pool and draw as pure functions.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "slots/games/tikloslot/settings.h"
#include "slots/games/tikloslot/spin.h"

namespace tidedeck::games::tikloslot {
namespace {

// Settings JSON goes through DecodeSettings into a GameSettings, BuildPool turns that into a
// PrizePool, and the tests then read the pool, draw from it or check the win and bet rules.
// DecodeSettings and BuildPool both return a value that tests true on failure, so EXPECT_FALSE
// here means success and EXPECT_TRUE a refusal. Decoded reports a failed decode but still returns
// the record, so a bad text shows up as its own failure beside those of the later checks. The
// tests share no state.
GameSettings Decoded(const std::string& text) {
  GameSettings s;
  EXPECT_FALSE(DecodeSettings(text, s)) << text;
  return s;
}

// Every entry of the pool, as the draw sees it: the prize id and the resolved prize's multiple.
std::vector<std::pair<std::int64_t, double>> Entries(const PrizePool& pool) {
  std::vector<std::pair<std::int64_t, double>> out;
  // Walks the pool index by index, so it suits small pools only: a chance near the int64 maximum
  // would mean that many elements here.
  for (std::int64_t i = 0; i < pool.size; ++i) out.emplace_back(pool.At(i).PrizeId, pool.At(i).prize.Multiple);
  return out;
}

TEST(PrizeSettingsTest, DecodesFlatPrizesAndShowsThemWithoutChances) {
  // Keys match whatever their case: betoptions, PRIZES and prizeid all reach their fields, while
  // the configuration text below has one fixed spelling.
  const auto s = Decoded(R"({"betoptions":[100,500],"PRIZES":[
      {"PrizeId":1,"Desc":"small <a&b>","Multiple":0.5,"Chance":3},
      {"prizeid":2,"desc":"none","multiple":0,"chance":0}]})");
  ASSERT_TRUE(s.BetOptions && s.Prizes);
  EXPECT_EQ(*s.BetOptions, (std::vector<std::int64_t>{100, 500}));
  ASSERT_EQ(s.Prizes->size(), 2u);
  // The description is held raw; the angle brackets and ampersand are escaped only when the
  // configuration text is built.
  EXPECT_EQ((*s.Prizes)[0].Prize.Desc, "small <a&b>");
  EXPECT_EQ((*s.Prizes)[0].Chance, 3);
  // A prize that can never be drawn is still shown.
  EXPECT_EQ(BuildConfigText(s),
            R"({"BetOptions":[100,500],"Prizes":[{"PrizeId":1,"Desc":"small \u003ca\u0026b\u003e","Multiple":0.5},)"
            R"({"PrizeId":2,"Desc":"none","Multiple":0}]})");

  // A text that does not decode leaves the record as it was.
  GameSettings kept = s;
  EXPECT_TRUE(DecodeSettings(R"({"BetOptions":[1.5]})", kept));
  EXPECT_TRUE(DecodeSettings("{", kept));
  EXPECT_EQ(kept.BetOptions, s.BetOptions);
  // Options left out are null in the configuration text, as they came.
  EXPECT_EQ(BuildConfigText(Decoded(R"({"Prizes":[]})")), R"({"BetOptions":null,"Prizes":[]})");
}

TEST(PrizePoolTest, HoldsEachPrizeChanceTimesInSettingsOrder) {
  struct Case {
    const char* name;
    const char* prizes;
    std::vector<std::pair<std::int64_t, double>> entries;
  };
  const Case cases[] = {
      {"chances 1:1:2",
       R"([{"PrizeId":7,"Multiple":1,"Chance":1},{"PrizeId":8,"Multiple":2,"Chance":1},
           {"PrizeId":9,"Multiple":3,"Chance":2}])",
       {{7, 1}, {8, 2}, {9, 3}, {9, 3}}},
      {"chance 0 or below adds nothing",
       R"([{"PrizeId":1,"Multiple":5,"Chance":0},{"PrizeId":2,"Multiple":1,"Chance":2},
           {"PrizeId":3,"Multiple":9,"Chance":-4}])",
       {{2, 1}, {2, 1}}},
      {"a repeated id resolves to its first prize",
       R"([{"PrizeId":4,"Multiple":1.5,"Chance":1},{"PrizeId":5,"Multiple":0,"Chance":1},
           {"PrizeId":4,"Multiple":100,"Chance":1}])",
       {{4, 1.5}, {5, 0}, {4, 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrizePool pool;
    // Chances 1, 1 and 2 give size 4, with indexes 2 and 3 both on prize 9. A chance of -4 must
    // not shrink the size either: beside a chance of 2 it stays 2.
    ASSERT_FALSE(BuildPool(Decoded(std::string(R"({"Prizes":)") + c.prizes + "}"), pool));
    EXPECT_EQ(pool.size, static_cast<std::int64_t>(c.entries.size()));
    EXPECT_EQ(Entries(pool), c.entries);
  }
}

TEST(PrizePoolTest, RefusesPoolsThatCannotBeDrawn) {
  // Adding a chance of 1 to this one overflows int64, so the last text must be refused although
  // each chance fits by itself.
  const std::string big = std::to_string(std::numeric_limits<std::int64_t>::max());
  for (const std::string& text : std::vector<std::string>{R"({"Prizes":[{"PrizeId":1,"Chance":0}]})", R"({"Prizes":[]})", R"({})",
                                 R"({"Prizes":[{"PrizeId":1,"Chance":)" + big + R"(},{"PrizeId":2,"Chance":1}]})"}) {
    SCOPED_TRACE(text);
    PrizePool pool;
    // None of these texts could yield 42, so a partial write to the pool would show.
    pool.size = 42;
    EXPECT_TRUE(BuildPool(Decoded(text), pool));
    EXPECT_EQ(pool.size, 42) << "a refused pool leaves the target alone";
  }
  // One huge chance alone is fine: the pool is kept as runs, not entries.
  PrizePool pool;
  EXPECT_FALSE(BuildPool(Decoded(R"({"Prizes":[{"PrizeId":1,"Chance":)" + big + "}]}"), pool));
  EXPECT_EQ(pool.At(pool.size - 1).PrizeId, 1);
}

TEST(PrizeDrawTest, WinIsTruncatedProduct) {
  struct Case {
    std::int64_t amount;
    double multiple;
    std::int64_t win;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Truncation is toward zero: 3 x -0.5 is -1.5 and gives -1, where rounding down would give -2.
  // Products beyond int64 stop at its limits, since converting such a double to an integer is
  // undefined in C++.
  const Case cases[] = {
      {1000, 1.5, 1500}, {1000, 0.333, 333}, {999, 0.5, 499}, {1000, 0, 0},     {7, 0.1, 0},
      {1000, -0.5, -500}, {3, -0.5, -1},     {kMax, 2, kMax}, {1000, 1e300, kMax},
      {1000, -1e300, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(WinAmount(c.amount, c.multiple), c.win) << c.amount << " x " << c.multiple;
  // NaN compares false with both limits, so clamping alone would not catch it.
  EXPECT_EQ(WinAmount(1000, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PrizeDrawTest, DrawsOnlyFromThePool) {
  PrizePool pool;
  ASSERT_FALSE(BuildPool(Decoded(R"({"Prizes":[{"PrizeId":1,"Multiple":9,"Chance":0},
      {"PrizeId":2,"Multiple":1,"Chance":1},{"PrizeId":3,"Multiple":2,"Chance":1}]})"),
                         pool));
  slotcommon::Rng rng(7);
  int seen[4] = {};
  for (int i = 0; i < 1000; ++i) {
    const Prize& p = getResult(pool, rng);
    // Must come before the count: seen has room for ids 0 to 3 only.
    ASSERT_TRUE(p.PrizeId == 2 || p.PrizeId == 3) << p.PrizeId;
    ++seen[p.PrizeId];
  }
  EXPECT_GT(seen[2], 0);
  EXPECT_GT(seen[3], 0);
  // Nothing to draw: the empty prize.
  const Prize& none = getResult(PrizePool{}, rng);
  // The pool passed above was a temporary and is gone by now, so the returned reference must be to
  // a prize that outlives it.
  EXPECT_EQ(none.PrizeId, 0);
  EXPECT_EQ(none.Multiple, 0);
}

TEST(PrizeDrawTest, SimulationAddsTruncatedWinsAndBets) {
  PrizePool pool;
  ASSERT_FALSE(BuildPool(Decoded(R"({"Prizes":[{"PrizeId":1,"Multiple":1.5,"Chance":3}]})"), pool));
  slotcommon::Rng rng(1);
  SimulationTotals totals;
  // Each win is truncated before it is added: 101 x 1.5 gives 151, so 1500 spins make 226500, not
  // the 227250 of a product truncated once at the end. The second call adds to the same totals.
  Simulate(pool, 101, 1000, rng, totals);
  Simulate(pool, 101, 500, rng, totals);
  EXPECT_EQ(totals.winAmount, 151 * 1500);
  EXPECT_EQ(totals.betAmount, 101 * 1500);
}

TEST(PrizeSettingsTest, BetOptions) {
  const auto open = Decoded(R"({"BetOptions":[]})");
  const auto listed = Decoded(R"({"BetOptions":[100,500]})");
  struct Case {
    const GameSettings* s;
    std::int64_t amount;
    bool ok;
  };
  // A filled list admits exactly its own amounts; an empty one admits the positive amounts tried
  // here, but still not 0 or -5.
  const Case cases[] = {{&listed, 100, true}, {&listed, 500, true}, {&listed, 200, false}, {&listed, 0, false},
                        {&open, 1, true},     {&open, 7777, true},  {&open, 0, false},    {&open, -5, false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidBet(*c.s, c.amount), c.ok) << c.amount;
}

}  // namespace
}  // namespace tidedeck::games::tikloslot
