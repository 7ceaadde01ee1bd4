/*
 * Keeps and plays a player's free-spin run: a grant or a paid spin's win sets the counts, each
 * play takes one spin off, and scatters gathered across plays add more. The free tables, the pays
 * and the changing symbols all come from the machine the record holds. useFreeSpin settles on one
 * changing symbol, then for each frame draws the cells, overwrites columns, counts scatters and
 * pays the lines, in that order. FreeWin and FreeResultDesc turn the outcome into an amount and a
 * text for settling.
 */
#include "slots/games/moxetslot/freespin.h"

#include <algorithm>
#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::games::moxetslot {

std::int64_t FreeWin(const FreeSpinResult& result) {
  std::int64_t win = 0;
  for (const FreeSlots& frame : result.Slots) win += frame.WinAmount;
  return win;
}

std::string FreeResultDesc(const FreeSpinResult& result) { return codec::json::Marshal(result.Slots); }

FreeSpinInfo::FreeSpinInfo(std::int64_t userId, std::shared_ptr<const Machine> machine)
    : userId_(userId), machine_(std::move(machine)), scatterId_(machine_ ? machine_->scatterId : 0) {}

// A record whose machine is loaded stays as it is. The scatter id is a copy taken from the
// machine, so both have to change together.
void FreeSpinInfo::adopt(const std::shared_ptr<const Machine>& current) {
  if ((machine_ && machine_->loaded) || !current) return;
  machine_ = current;
  scatterId_ = current->scatterId;
}

void FreeSpinInfo::addFreeSpin(std::int64_t count, std::int64_t bet, std::int64_t betLevel, bool ad) {
  log::Release("slotmoxet.FreeSpinInfo.addFreeSpin %d", count);
  TotalCount = count;
  LeftCount = count;
  BetAmount = bet;
  CurScatter = 0;
  level = betLevel;
  fromAd = ad;
}

void FreeSpinInfo::startRun(std::int64_t bet, std::int64_t betLevel, std::int64_t inner, std::int64_t outer) {
  BetAmount = bet;
  TotalCount = inner * outer;
  LeftCount = inner * outer;
  CurScatter = 0;
  fromAd = false;
  level = betLevel;
  log::Release("slotmoxet.FreeSpinInfo.initFree %d", TotalCount);
}

void FreeSpinInfo::takeBack(std::int64_t count) {
  log::Release("control and reset free");
  TotalCount = std::max<std::int64_t>(0, TotalCount - count);
  LeftCount = std::max<std::int64_t>(0, LeftCount - count);
}

void FreeSpinInfo::applyTriggers(std::int64_t bet, std::int64_t betLevel, const std::vector<FreeTrigger>& triggers) {
  for (const FreeTrigger& t : triggers) {
    startRun(bet, betLevel, t.inner, t.outer);
    // startRun has just set both counts to inner x outer, so this brings them to 0: 3 x 8 gives
    // 24, then 0. Each trigger replaces the one before, so the last one decides what remains.
    if (t.takenBack) takeBack(t.inner * t.outer);
  }
}

std::int64_t FreeSpinInfo::getChangeSlot(slotcommon::Rng& rng) const {
  const auto& changes = machine_->settings->FreeSlotChanged;
  std::int64_t sum = 0;
  for (const FreeSlotChange& c : changes) sum += c.Chance;
  // Tested before the draw, so Intn is not asked for an empty range.
  if (changes.empty() || sum <= 0) return kDefaultChangeSlot;
  std::int64_t r = rng.Intn(sum);
  // With chances 20, 30 and 50 and r = 35, the first entry leaves 15, which is below 30, so the
  // second is chosen.
  for (const FreeSlotChange& c : changes) {
    if (r < c.Chance) return c.SlotId;
    r -= c.Chance;
  }
  log::Release("FreeSpinInfo.getChangeSlot should not come here");
  return kDefaultChangeSlot;
}

void FreeSpinInfo::addScatter(slotcommon::Rng& rng, FreeSpinResult& result) {
  ++CurScatter;
  if (CurScatter < MaxScatter) return;
  // The won spins are added to the running counts, where startRun would replace them.
  CurScatter = 0;
  auto [inner, outer] = getMultiple(rng);
  TotalCount += inner * outer;
  LeftCount += inner * outer;
  result.ReFreeInner = inner;
  result.ReFreeOuter = outer;
  log::Release("slotmoxet.FreeSpinInfo.addScatter %d", TotalCount);
}

std::optional<FreeSpinResult> FreeSpinInfo::useFreeSpin(std::int64_t returnLevel, slotcommon::Rng& rng) {
  if (LeftCount <= 0) return std::nullopt;
  const Machine& m = *machine_;
  const slotcommon::slotcount::SlotCountManager* table = m.free ? m.free->GetMgr(returnLevel) : nullptr;
  // Taken before the counts are copied, so a run with 10 left reports 9.
  --LeftCount;

  FreeSpinResult result;
  result.BetAmount = BetAmount;
  result.TotalFreeCount = TotalCount;
  result.LeftFreeCount = LeftCount;
  result.MaxScatter = MaxScatter;
  result.CurScatter = CurScatter;
  if (table == nullptr) log::Error("slotmoxet useFreeSpin: no free reel table loaded, user %d gets empty frames", userId_);

  const std::int64_t change = getChangeSlot(rng);
  for (int f = 0; f < kFrames; ++f) {
    FreeSlots frame;
    if (table != nullptr) frame.Slots = table->Get15Slots(level, rng);
    // A missing table or a draw of another size becomes all zero cells, which keeps the indexing
    // below in range.
    if (frame.Slots.size() != RESULT_COUNT) frame.Slots.assign(RESULT_COUNT, 0);
    const std::int64_t r = rng.Intn(100);
    // r below 50 changes one column, 50 to 84 two, 85 and up three.
    const int changed = r < 50 ? 1 : r < 85 ? 2 : 3;
    std::vector<std::int64_t> columns{0, 1, 2, 3, 4};
    for (int n = 0; n < changed; ++n) {
      const auto pick = static_cast<std::size_t>(rng.Intn(static_cast<std::int64_t>(columns.size())));
      const std::int64_t column = columns[pick];
      // Removing the pick keeps the columns distinct: after index 2 is taken from 0 to 4, index 2
      // means column 3.
      columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(pick));
      for (int row = 0; row < ROW_COUNT; ++row) frame.Slots[static_cast<std::size_t>(row * COLUMN_COUNT + column)] = change;
      frame.ChangedRows.push_back(column);
    }
    int symbols[RESULT_COUNT];
    for (int i = 0; i < RESULT_COUNT; ++i) {
      const std::int64_t cell = frame.Slots[static_cast<std::size_t>(i)];
      // Counting follows the overwriting, so a scatter covered by another changing symbol is not
      // collected. The test for 0 keeps zero cells from counting when there is no scatter id.
      if (scatterId_ != 0 && cell == scatterId_) addScatter(rng, result);
      symbols[i] = m.pays->getSlot(cell);
    }
    PayLines(*m.pays, symbols, BetAmount, frame.Lines, frame.WinAmount);
    result.Slots.push_back(std::move(frame));
  }
  return result;
}

}  // namespace tidedeck::games::moxetslot
