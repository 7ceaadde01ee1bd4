/*
 * Keeps one free-spin run per player and splits a spin's effect around its payment. useFreeSpin
 * takes the spin at once, and keepScatters adds what it collected after the pay-out; addFreeSpin
 * and applyTriggers bring in new spins. These storing calls reach the run through RecordOf, which
 * makes a dropped record again and marks it, so a settlement that ends after userExit still leaves
 * something checkRemoveUser can find.
 */
#include "slots/games/moxetslot/store.h"

#include <mutex>
#include <utility>

namespace tidedeck::games::moxetslot {

// try_emplace leaves an existing record alone, so a player who returns before the clean-up finds
// the pending spins unchanged; current matters only for a new record.
void FreeSpinStore::Enter(std::int64_t userId, const std::shared_ptr<const Machine>& current) {
  std::unique_lock lk(lock);
  records.try_emplace(userId, userId, current);
  removing.Clear(userId);
}

// The caller must hold lock for writing and use the reference only while it does, since another
// call may erase the record afterwards.
FreeSpinInfo& FreeSpinStore::RecordOf(std::int64_t userId, const std::shared_ptr<const Machine>& current,
                                      std::int64_t now) {
  auto [it, made] = records.try_emplace(userId, userId, current);
  // Made here, the record belongs to a player who is not in the game: the spin was settled after
  // the exit dropped the record, or after the clean-up did. The clean-up drops it in turn; an
  // exit's mark keeps its time.
  if (made) removing.MarkUnlessMarked(userId, now);
  return it->second;
}

bool FreeSpinStore::Has(std::int64_t userId) const {
  std::shared_lock lk(lock);
  return records.count(userId) != 0;
}

std::optional<std::int64_t> FreeSpinStore::ScatterOf(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = records.find(userId);
  if (it == records.end()) return std::nullopt;
  return it->second.scatterId();
}

// The result is a count of spins, not a time, and may be outdated once the lock is released;
// useFreeSpin therefore checks again under its own lock.
std::int64_t FreeSpinStore::getFreeSpinTime(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = records.find(userId);
  return it == records.end() ? 0 : it->second.LeftCount;
}

std::optional<FreeSpinInfo> FreeSpinStore::Get(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = records.find(userId);
  if (it == records.end()) return std::nullopt;
  return it->second;
}

std::optional<FreeSpinStore::Played> FreeSpinStore::useFreeSpin(std::int64_t userId, std::int64_t returnLevel,
                                                                 slotcommon::Rng& rng) {
  std::unique_lock lk(lock);
  auto it = records.find(userId);
  if (it == records.end()) return std::nullopt;
  FreeSpinInfo& info = it->second;
  // The spin is drawn on a copy, so the run takes only the spin itself for now.
  FreeSpinInfo drawn = info;
  std::optional<FreeSpinResult> result = drawn.useFreeSpin(returnLevel, rng);
  if (!result) return std::nullopt;
  // Only LeftCount changes here, so the TotalCount difference below is exactly what the draw
  // added: a copy going from 10 to 18 gives added = 8.
  --info.LeftCount;
  return Played{std::move(*result), info.fromAd, drawn.CurScatter, drawn.TotalCount - info.TotalCount};
}

void FreeSpinStore::keepScatters(std::int64_t userId, const Played& played,
                                 const std::shared_ptr<const Machine>& current, std::int64_t now) {
  std::unique_lock lk(lock);
  FreeSpinInfo& info = RecordOf(userId, current, now);
  info.CurScatter = played.curScatter;
  // The won spins go in as a difference, which keeps whatever happened to the counts since the
  // draw: 4 left and 8 won make 12.
  info.TotalCount += played.added;
  info.LeftCount += played.added;
}

void FreeSpinStore::addFreeSpin(std::int64_t userId, std::int64_t count, std::int64_t bet, bool fromAd,
                                const std::shared_ptr<const Machine>& current, std::int64_t now) {
  const std::int64_t level = current->levels ? current->levels->GetLevel(bet) : -1;
  std::unique_lock lk(lock);
  FreeSpinInfo& info = RecordOf(userId, current, now);
  info.adopt(current);
  info.addFreeSpin(count, bet, level, fromAd);
}

void FreeSpinStore::applyTriggers(std::int64_t userId, std::int64_t bet, std::int64_t level,
                                  const std::vector<FreeTrigger>& triggers,
                                  const std::shared_ptr<const Machine>& current, std::int64_t now) {
  // Without this return a spin that won nothing would still create a record for a player who has
  // left.
  if (triggers.empty()) return;
  std::unique_lock lk(lock);
  FreeSpinInfo& info = RecordOf(userId, current, now);
  info.adopt(current);
  info.applyTriggers(bet, level, triggers);
}

void FreeSpinStore::userExit(std::int64_t userId, std::int64_t now) {
  std::unique_lock lk(lock);
  auto it = records.find(userId);
  if (it == records.end()) return;
  if (it->second.LeftCount < 1) records.erase(it);
  removing.Mark(userId, now);
}

void FreeSpinStore::checkRemoveUser(std::int64_t now) {
  // With now = 1400 the cut-off is 1100. The marks are read before lock is taken, so a round with
  // nothing due does not hold up the spins.
  const std::vector<std::int64_t> due = removing.TakeLeftBefore(now - kRemoveDelay);
  if (due.empty()) return;
  std::unique_lock lk(lock);
  for (std::int64_t id : due) records.erase(id);
}

}  // namespace tidedeck::games::moxetslot
