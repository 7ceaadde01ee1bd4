/*
 * Keeps a game's bets sorted highest first and answers lookups by amount or by level with a linear
 * scan. The constructor sorts once and derives the newbie list from the result. The const lookups
 * rely on that order: the lowest bet is simply the last element.
 */
#include "slots/slotcommon/betlevel/betlevel.h"

#include <algorithm>

#include "base/log/log.h"

namespace tidedeck::slotcommon::betlevel {

Error CheckLevels(const std::vector<BetLevel>& levels) {
  if (levels.empty()) return Error("no bet levels");
  return {};
}

BetLevelManager::BetLevelManager(std::vector<BetLevel> levels, std::int64_t msgId)
    : levels_(std::move(levels)), betlevelMsgId_(msgId) {
  sortLevels();
}

void BetLevelManager::sortLevels() {
  // Stability matters when two entries share a Bet: the lookups by amount return the first match,
  // which is then the one listed first in the input.
  std::stable_sort(levels_.begin(), levels_.end(), [](const BetLevel& a, const BetLevel& b) { return a.Bet > b.Bet; });
  // Copied after the sort, so back() is the lowest bet: 500, 100, 20 leaves only 20 valid for
  // newbies.
  newbieLevels_ = levels_;
  for (auto& l : levels_) l.IsValid = true;
  for (auto& l : newbieLevels_) l.IsValid = false;
  if (!newbieLevels_.empty()) newbieLevels_.back().IsValid = true;
  log::Debug("BetLevelManager sortLevels %v,%v", levels_, newbieLevels_);
}

std::int64_t BetLevelManager::GetLevel(std::int64_t amount) const {
  for (const auto& l : levels_)
    if (l.Bet == amount) return l.Level;
  return -1;
}

std::pair<std::int64_t, std::int64_t> BetLevelManager::GetLevelAndBase(std::int64_t amount) const {
  for (const auto& l : levels_)
    if (l.Bet == amount) return {l.Level, l.Base == 0 ? amount : l.Base};
  // A miss gives level 0 here but -1 in GetLevel, so one test does not fit both.
  return {0, 0};
}

std::int64_t BetLevelManager::GetAmountByLevel(std::int64_t level) const {
  for (const auto& l : levels_)
    if (l.Level == level) return l.Bet;
  return GetLowestBet();
}

std::int64_t BetLevelManager::GetLowestBet() const { return levels_.empty() ? 0 : levels_.back().Bet; }

BetLevel BetLevelManager::GetLowestLevel() const { return levels_.empty() ? BetLevel{} : levels_.back(); }

std::shared_ptr<const BetLevelManager> NewBetLevelManagerByData(std::vector<BetLevel> levels, std::int64_t msgId) {
  return std::make_shared<const BetLevelManager>(std::move(levels), msgId);
}

}  // namespace tidedeck::slotcommon::betlevel
