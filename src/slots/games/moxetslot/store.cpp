#include "slots/games/moxetslot/store.h"

#include <mutex>
#include <utility>

namespace tidedeck::games::moxetslot {

void FreeSpinStore::Enter(std::int64_t userId, const std::shared_ptr<const Machine>& current) {
  {
    std::unique_lock lk(lock);
    records.try_emplace(userId, userId, current);
  }
  removing.Clear(userId);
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
  std::optional<FreeSpinResult> result = it->second.useFreeSpin(returnLevel, rng);
  if (!result) return std::nullopt;
  return Played{std::move(*result), it->second.fromAd};
}

void FreeSpinStore::addFreeSpin(std::int64_t userId, std::int64_t count, std::int64_t bet, bool fromAd,
                                const std::shared_ptr<const Machine>& current) {
  const std::int64_t level = current->levels ? current->levels->GetLevel(bet) : -1;
  std::unique_lock lk(lock);
  FreeSpinInfo& info = records.try_emplace(userId, userId, current).first->second;
  info.adopt(current);
  info.addFreeSpin(count, bet, level, fromAd);
}

bool FreeSpinStore::applyTriggers(std::int64_t userId, std::int64_t bet, std::int64_t level,
                                  const std::vector<FreeTrigger>& triggers,
                                  const std::shared_ptr<const Machine>& current) {
  std::unique_lock lk(lock);
  auto it = records.find(userId);
  if (it == records.end()) return false;
  if (!triggers.empty()) it->second.adopt(current);
  it->second.applyTriggers(bet, level, triggers);
  return true;
}

void FreeSpinStore::userExit(std::int64_t userId, std::int64_t now) {
  bool keep = false;
  {
    std::unique_lock lk(lock);
    auto it = records.find(userId);
    if (it == records.end()) return;
    keep = it->second.LeftCount >= 1;
    if (!keep) records.erase(it);
  }
  if (keep) removing.Mark(userId, now);
}

void FreeSpinStore::checkRemoveUser(std::int64_t now) {
  const std::vector<std::int64_t> due = removing.TakeLeftBefore(now - kRemoveDelay);
  if (due.empty()) return;
  std::unique_lock lk(lock);
  for (std::int64_t id : due) records.erase(id);
}

}  // namespace tidedeck::games::moxetslot
