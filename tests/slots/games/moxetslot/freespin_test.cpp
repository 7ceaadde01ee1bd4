// Free spins: the trigger, the record's runs and the four-frame free spin, and the store's
// keeping of records after players leave.

#include "slots/games/moxetslot/freespin.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "slots/games/moxetslot/moxet_fixture.h"
#include "slots/games/moxetslot/store.h"
#include "testkit/log_capture.h"

namespace tidedeck::games::moxetslot {
namespace {

using namespace test;
using slotcommon::Rng;

// A record on free tables of these weights and the given changing symbols.
FreeSpinInfo Record(const Weights& free, std::vector<FreeSlotChange> changes = {}) {
  GameSettings s = TestSettings();
  s.FreeSlotChanged = std::move(changes);
  auto m = std::make_shared<const Machine>(MakeMachine(s, Fixed(All('X')), Reels(Id('X'), 1, 0), free));
  return FreeSpinInfo(7, m);
}

// Three scatters or more win inner x outer spins: inner 1 to 3, outer 4, 8, 12 or 16.
TEST(MoxetFree, ScattersWinARun) {
  Rng rng(1);
  const Grid two = MakeGrid("SXSXX", "XXXXX", "XXXXX");
  const Grid three = MakeGrid("SXSXX", "XXXXX", "XXXXS");
  const std::vector<std::int64_t> twoCells(two.begin(), two.end()), threeCells(three.begin(), three.end());
  EXPECT_FALSE(TriggerOf(kScatter, twoCells, rng));
  EXPECT_FALSE(TriggerOf(0, threeCells, rng));  // no scatter symbol
  std::set<std::int64_t> inners, outers;
  for (int i = 0; i < 200; ++i) {
    const auto t = TriggerOf(kScatter, threeCells, rng);
    ASSERT_TRUE(t);
    inners.insert(t->inner);
    outers.insert(t->outer);
  }
  EXPECT_EQ(inners, (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(outers, (std::set<std::int64_t>{4, 8, 12, 16}));
  const std::pair<std::int64_t, std::int64_t> bands[] = {{0, 4}, {34, 4}, {35, 8}, {69, 8}, {70, 12}, {89, 12}, {90, 16}, {99, 16}};
  for (auto [r, outer] : bands) EXPECT_EQ(OuterOf(r), outer) << r;

  // (2, 8) is a run of 16 replacing whatever was there.
  FreeSpinInfo info = Record(Fixed(All('X')));
  info.addFreeSpin(5, 1000, 1, true);
  info.CurScatter = 40;
  info.startRun(250, 2, 2, 8);
  EXPECT_EQ(info.TotalCount, 16);
  EXPECT_EQ(info.LeftCount, 16);
  EXPECT_EQ(info.BetAmount, 250);
  EXPECT_EQ(info.CurScatter, 0);
  EXPECT_EQ(info.level, 2);
  EXPECT_FALSE(info.fromAd);
}

// An advertisement grant replaces pending spins; a take-back never goes below 0.
TEST(MoxetFree, GrantsReplaceAndTakeBacksStopAtZero) {
  FreeSpinInfo info = Record(Fixed(All('X')));
  Rng rng(2);
  info.startRun(1000, 0, 3, 16);
  info.useFreeSpin(0, rng);
  info.addFreeSpin(5, 500, -1, true);
  EXPECT_EQ(info.TotalCount, 5);
  EXPECT_EQ(info.LeftCount, 5);
  EXPECT_EQ(info.BetAmount, 500);
  EXPECT_EQ(info.level, -1);
  EXPECT_TRUE(info.fromAd);

  info.takeBack(8);
  EXPECT_EQ(info.TotalCount, 0);
  EXPECT_EQ(info.LeftCount, 0);
  EXPECT_FALSE(info.useFreeSpin(0, rng));  // nothing left: nothing played
}

// Four frames; in each one to three different columns turn into the changing symbol (3 by
// default); the counts shown are the record's after the spin was taken.
TEST(MoxetFree, FramesChangeWholeColumns) {
  FreeSpinInfo info = Record(Fixed(All('A')));
  info.startRun(1000, 0, 2, 8);
  Rng rng(3);
  std::set<std::size_t> sizes;
  for (int spin = 0; spin < 50; ++spin) {
    const FreeSpinResult r = info.useFreeSpin(0, rng).value();
    if (spin == 0) {
      EXPECT_EQ(r.TotalFreeCount, 16);
      EXPECT_EQ(r.LeftFreeCount, 15);
      EXPECT_EQ(r.MaxScatter, 100);
      EXPECT_EQ(r.CurScatter, 0);
      EXPECT_EQ(r.BetAmount, 1000);
    }
    ASSERT_EQ(r.Slots.size(), 4u);
    for (const FreeSlots& frame : r.Slots) {
      sizes.insert(frame.ChangedRows.size());
      const std::set<std::int64_t> columns(frame.ChangedRows.begin(), frame.ChangedRows.end());
      ASSERT_EQ(columns.size(), frame.ChangedRows.size());
      for (std::int64_t c : columns) ASSERT_TRUE(c >= 0 && c < 5);
      for (int cell = 0; cell < RESULT_COUNT; ++cell)
        EXPECT_EQ(frame.Slots[static_cast<std::size_t>(cell)], columns.count(cell % 5) ? Id('C') : Id('A'));
    }
    if (info.LeftCount == 0) info.startRun(1000, 0, 2, 8);
  }
  EXPECT_EQ(sizes, (std::set<std::size_t>{1, 2, 3}));
}

// The changing symbol: weighted by Chance; symbol 3 without entries or a positive sum.
TEST(MoxetFree, ChangingSymbol) {
  struct Case {
    std::vector<FreeSlotChange> changes;
    std::map<std::int64_t, double> share;
  };
  const Case cases[] = {
      {{}, {{3, 1.0}}},
      {{{7, 5}}, {{7, 1.0}}},
      {{{7, 0}, {2, 0}}, {{3, 1.0}}},
      {{{7, -5}, {2, 3}}, {{3, 1.0}}},
      {{{1, 1}, {2, 3}}, {{1, 0.25}, {2, 0.75}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codec::json::Marshal(c.changes));
    const FreeSpinInfo info = Record(Fixed(All('X')), c.changes);
    Rng rng(5);
    std::map<std::int64_t, int> seen;
    constexpr int kDraws = 4000;
    for (int i = 0; i < kDraws; ++i) ++seen[info.getChangeSlot(rng)];
    for (auto [id, n] : seen) EXPECT_TRUE(c.share.count(id)) << id;
    for (auto [id, share] : c.share) EXPECT_NEAR(seen[id] / double(kDraws), share, 0.03) << id;
  }
}

// Each frame pays its lines at the run's bet; the spin wins the four frames' sum.
TEST(MoxetFree, FramesPayTheirLines) {
  FreeSpinInfo info = Record(Fixed(All('A')), {{1, 1}});  // every cell stays A
  info.startRun(1000, 0, 1, 4);
  Rng rng(7);
  const FreeSpinResult r = info.useFreeSpin(0, rng).value();
  for (const FreeSlots& frame : r.Slots) {
    EXPECT_EQ(frame.WinAmount, 20 * (1000 * 50 / 20));
    EXPECT_EQ(frame.Lines.value().size(), 20u);
  }
  EXPECT_EQ(FreeWin(r), 4 * 50000);
  EXPECT_TRUE(FreeResultDesc(r).starts_with("[{\"Slots\":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1],\"ChangedRows\":[")) << FreeResultDesc(r);
}

// Scatters collect over the run; the hundredth adds inner x outer spins at once and counting
// starts again from 0.
TEST(MoxetFree, HundredScattersRetrigger) {
  FreeSpinInfo info = Record(Fixed(All('S')), {{kScatter, 1}});  // 60 scatters a spin
  info.startRun(1000, 0, 1, 4);
  info.CurScatter = 40;
  testkit::LogCapture logs;
  Rng rng(9);
  const FreeSpinResult first = info.useFreeSpin(0, rng).value();
  EXPECT_EQ(first.CurScatter, 40);
  ASSERT_GT(first.ReFreeInner, 0);
  const std::int64_t added = first.ReFreeInner * first.ReFreeOuter;
  EXPECT_EQ(info.TotalCount, 4 + added);
  EXPECT_EQ(info.LeftCount, 3 + added);
  EXPECT_EQ(logs.Count(gofmt::Sprintf("slotmoxet.FreeSpinInfo.addScatter %d", 4 + added)), 1);
  const FreeSpinResult second = info.useFreeSpin(0, rng).value();
  EXPECT_EQ(second.CurScatter, 0);
  EXPECT_EQ(second.ReFreeInner, 0);  // 60 more: no re-trigger yet
}

// The store keeps a record with pending spins 300 seconds after its player left; one without
// spins goes at once; entering again keeps it.
TEST(MoxetFree, StoreKeepsPendingSpinsForAWhile) {
  FreeSpinStore store;
  auto m = std::make_shared<const Machine>(MakeMachine(TestSettings(), All('X')));
  constexpr std::int64_t t = 1'700'000'000;
  store.Enter(1, m);
  store.Enter(2, m);
  store.Enter(3, m);
  for (std::int64_t uid : {2, 3}) store.addFreeSpin(uid, 5, 1000, false, m, t);
  EXPECT_EQ(store.Get(2)->level, m->levels->GetLevel(1000));
  for (std::int64_t uid : {1, 2, 3}) store.userExit(uid, t);
  EXPECT_FALSE(store.Has(1));
  store.Enter(3, m);  // back within 300 seconds
  store.checkRemoveUser(t + 300);
  EXPECT_EQ(store.getFreeSpinTime(2), 5);
  store.checkRemoveUser(t + 301);
  EXPECT_FALSE(store.Has(2));
  EXPECT_EQ(store.getFreeSpinTime(3), 5);
  EXPECT_EQ(store.getFreeSpinTime(2), 0);
}

// A store that has to make the record again (its player left, and the clean-up took the exit's
// mark) marks it for removal as a departed player's record; a record of a player in the game is
// never marked.
TEST(MoxetFree, RecordsMadeAfterTheCleanUpAreMarked) {
  auto m = std::make_shared<const Machine>(MakeMachine(TestSettings(), All('X')));
  constexpr std::int64_t t = 1'700'000'000;
  using Store = std::function<void(FreeSpinStore&, std::int64_t uid, std::int64_t now)>;
  const std::pair<const char*, Store> cases[] = {
      {"applyTriggers",
       [&](FreeSpinStore& s, std::int64_t uid, std::int64_t now) {
         s.applyTriggers(uid, 1000, 0, {FreeTrigger{2, 4, false}}, m, now);
       }},
      {"keepScatters",
       [&](FreeSpinStore& s, std::int64_t uid, std::int64_t now) {
         FreeSpinStore::Played played;
         played.added = 3;
         s.keepScatters(uid, played, m, now);
       }},
      {"addFreeSpin",
       [&](FreeSpinStore& s, std::int64_t uid, std::int64_t now) { s.addFreeSpin(uid, 5, 1000, true, m, now); }},
  };
  for (const auto& [name, store] : cases) {
    SCOPED_TRACE(name);
    FreeSpinStore s;
    s.Enter(1, m);
    s.Enter(2, m);
    s.userExit(1, t);  // no spins left: dropped at once
    s.checkRemoveUser(t + 301);
    store(s, 1, t + 400);  // a spin settled only now
    store(s, 2, t + 400);
    ASSERT_GT(s.getFreeSpinTime(1), 0);
    s.checkRemoveUser(t + 700);
    EXPECT_TRUE(s.Has(1)) << "kept 300 seconds from the store";
    s.checkRemoveUser(t + 701);
    EXPECT_FALSE(s.Has(1));
    EXPECT_TRUE(s.Has(2)) << "in the game";
  }
}

}  // namespace
}  // namespace tidedeck::games::moxetslot
