#pragma once
// A game's selectable bets and the list that newbies see. A game builds a manager from the
// levels of its settings after each load and installs it in its common layer
// (Slotcommon::SetBetLevelManager); readers hold the manager they took, which never changes.
//
//   auto mgr = betlevel::NewBetLevelManagerByData(settings->BetLevels, 7);
//   auto [level, base] = mgr->GetLevelAndBase(bet);

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::slotcommon::betlevel {

// One selectable bet.
struct BetLevel {
  std::int64_t Bet = 0;    // the stake
  std::int64_t Level = 0;  // the bet level the game's reel tables use
  std::int64_t Base = 0;   // base amount of the game's pay rules; 0: the bet itself
  bool IsValid = false;    // the client may choose it
};
BOOST_DESCRIBE_STRUCT(BetLevel, (), (Bet, Level, Base, IsValid))

// A game's settings need at least one level (the newbie list marks its last one): the error
// "no bet levels" for an empty list, for the settings check.
Error CheckLevels(const std::vector<BetLevel>& levels);

class BetLevelManager {
 public:
  BetLevelManager(std::vector<BetLevel> levels, std::int64_t msgId);

  // Level of the first level whose Bet is amount; -1 when none.
  std::int64_t GetLevel(std::int64_t amount) const;
  // Level and Base (the amount when Base is 0) of the first level whose Bet is amount; (0, 0)
  // when none.
  std::pair<std::int64_t, std::int64_t> GetLevelAndBase(std::int64_t amount) const;
  // Bet of the first level with that Level; else the lowest bet; 0 when there are no levels.
  std::int64_t GetAmountByLevel(std::int64_t level) const;
  // The lowest bet (the last level); 0 when there are no levels.
  std::int64_t GetLowestBet() const;
  // The lowest level; a zero level when there are none.
  BetLevel GetLowestLevel() const;

  // Highest bet first, all valid.
  const std::vector<BetLevel>& Levels() const { return levels_; }
  // The same bets with only the lowest valid.
  const std::vector<BetLevel>& NewbieLevels() const { return newbieLevels_; }
  std::int64_t MsgId() const { return betlevelMsgId_; }

 private:
  void sortLevels();

  std::vector<BetLevel> levels_;
  std::int64_t betlevelMsgId_;
  std::vector<BetLevel> newbieLevels_;
};

// Sorts the levels by Bet, highest first (equal bets keep their order), and builds the newbie list.
std::shared_ptr<const BetLevelManager> NewBetLevelManagerByData(std::vector<BetLevel> levels, std::int64_t msgId);

}  // namespace tidedeck::slotcommon::betlevel
