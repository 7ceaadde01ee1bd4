#pragma once
// The ways slot's settings file ("slotconf/lumoraslot.json") and one loaded version of the
// game: the settings, the managers built from them at that load (symbols, fans, bet levels,
// jackpot fans, free-spin rule) and the two reel tables. A spin reads one version whole.
//
// Keys are the field names, matched without regard to case; keys missing from a file keep
// the values of the last good load.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/betlevel/betlevel.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::lumoraslot {

inline constexpr std::int64_t GAMEID = 58;
inline constexpr int ROW_COUNT = 3;
inline constexpr int COLUMN_COUNT = 5;
inline constexpr int RESULT_COUNT = 16;  // the 3 x 5 grid, then the top cell
inline constexpr int kTopCell = 15;      // above the middle column
// MsgID of the bet levels.
inline constexpr std::int64_t kBetLevelMsgId = 5;

// A symbol. Win3/4/5 multiply the bet level's base for ordinary symbols and the bet for the
// free symbol; IsMagic above 0 makes it a wild.
struct Slot {
  std::int64_t SlotID = 0;
  std::string Name;
  std::int64_t IsMagic = 0;
  double Win3 = 0;
  double Win4 = 0;
  double Win5 = 0;
};
BOOST_DESCRIBE_STRUCT(Slot, (), (SlotID, Name, IsMagic, Win3, Win4, Win5))

// A fan (prize wheel) segment; a flag counts as set when above 0.
struct Fan {
  std::int64_t FanID = 0;
  std::int64_t Win = 0;
  std::int64_t IsLevel = 0;
  std::int64_t IsAllWins = 0;
  std::int64_t IsGrand = 0;
};
BOOST_DESCRIBE_STRUCT(Fan, (), (FanID, Win, IsLevel, IsAllWins, IsGrand))

using LumoraSlot_FreeAdBet = slotcommon::admanager::FreeAdBet;

// The settings file.
struct GameSettings {
  std::int64_t MinBet = 0;      // accepted, no effect
  std::int64_t MaxBet = 0;      // accepted, no effect
  std::int64_t MinJackpot = 0;  // accepted, no effect
  std::int64_t MinFreeSlotCount = 0;
  std::int64_t FreeSlotId = 0;
  std::int64_t FreeTime = 0;
  std::int64_t MaxNoneFreeCount = 0;
  std::int64_t TaxRate = 0;
  std::optional<std::vector<Slot>> Slots;
  std::optional<std::vector<Fan>> FanConfig;
  std::vector<slotcommon::betlevel::BetLevel> BetLevels;
  slotcommon::admanager::AdBetList AdBets;  // sorted by AdCount, highest first, at each load
};
BOOST_DESCRIBE_STRUCT(GameSettings, (),
                      (MinBet, MaxBet, MinJackpot, MinFreeSlotCount, FreeSlotId, FreeTime, MaxNoneFreeCount, TaxRate,
                       Slots, FanConfig, BetLevels, AdBets))

// The settings check of a load: at least one bet level; sorts AdBets.
Error CheckSettings(GameSettings& settings);

// The symbols as the ways see them.
class SlotManager {
 public:
  struct Symbol {
    bool known = false;  // listed in Slots
    bool wild = false;
    double win[COLUMN_COUNT + 1] = {};  // by count; only 3, 4 and 5 pay
  };

  SlotManager() = default;
  SlotManager(const std::optional<std::vector<Slot>>& slots, std::int64_t freeSlotId);

  // The symbol of an id (the first entry of Slots with it); an unlisted id is no wild and pays
  // nothing.
  const Symbol& Find(std::int64_t id) const;
  bool isMagic(std::int64_t id) const { return Find(id).wild; }
  // The multiple of count cells of the symbol; 0 outside 3 to 5.
  double Multiple(std::int64_t id, std::int64_t count) const;
  // The first wild of Slots, -1 when there is none.
  std::int64_t getMagicSlotId() const { return magic_; }
  std::int64_t FreeSlotId() const { return freeSlotId_; }

 private:
  std::vector<Symbol> byId_;  // ids 0 to kDirectIds - 1
  std::vector<std::pair<std::int64_t, Symbol>> large_;  // ids outside that range
  Symbol unknown_;
  std::int64_t magic_ = -1;
  std::int64_t freeSlotId_ = 0;
};

// The fans.
class FanManager {
 public:
  FanManager() = default;
  explicit FanManager(const std::optional<std::vector<Fan>>& fans);
  // The first fan with the id; null when none has it.
  const Fan* Find(std::int64_t fanId) const;

 private:
  std::vector<Fan> fans_;
};

// The jackpot fans: the ids of every grand fan in list order. A grand fan pays the pool only
// when its id occurs exactly `count` times among them; it then pays `share` per cent of the pool
// cut to whole hundreds.
struct JackpotManager {
  std::vector<std::int64_t> grandIds;
  std::int64_t count = 1;
  std::int64_t share = 100;

  JackpotManager() = default;
  explicit JackpotManager(const std::optional<std::vector<Fan>>& fans);
  bool Wins(std::int64_t fanId) const;
};

// Free symbols needed (anywhere among the 16 cells) for Time free spins.
struct FreeSpinInfo {
  std::int64_t SlotID = 0;
  std::int64_t MinCount = 0;
  std::int64_t Time = 0;
};

// The bet levels before the first good load: none.
std::shared_ptr<const slotcommon::betlevel::BetLevelManager> NoBetLevels();

// One loaded version of the game.
struct Machine {
  std::shared_ptr<const GameSettings> settings = std::make_shared<const GameSettings>();
  SlotManager slots;
  FanManager fans;
  std::shared_ptr<const slotcommon::betlevel::BetLevelManager> levels = NoBetLevels();
  JackpotManager jackpot;
  FreeSpinInfo freeSpin;
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> normal =
      std::make_shared<const slotcommon::slotcount::MultipleSlotCountManager>();
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> free =
      std::make_shared<const slotcommon::slotcount::MultipleSlotCountManager>();
};

// The objects of a load built from its settings, with the given reel tables.
Machine BuildMachine(std::shared_ptr<const GameSettings> settings,
                     std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> normal,
                     std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> free);

// What the reel tables of the settings must keep: seven columns (five reels, the top cell,
// the fans), and no reel column that can give only the free symbol.
slotcommon::slotcount::TableRules TableRulesFor(const GameSettings& settings);

}  // namespace tidedeck::games::lumoraslot
