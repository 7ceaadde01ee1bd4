#pragma once
// The hold-and-respin slot's settings file ("slotconf/slotmoxet.json") and a loaded version of
// the game (a Machine): the settings, the lookups built from them once per load, the bet levels
// and the three reel tables. A spin, a bonus and a free-spin record each read one Machine whole.
//
// Keys are the field names, matched without regard to case; keys missing from a file keep the
// values of the last good load. All numbers are signed 64-bit integers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/betlevel/betlevel.h"
#include "slots/slotcommon/paylines.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::moxetslot {

inline constexpr std::int64_t GAMEID = 55;
inline constexpr int ROW_COUNT = 3;
inline constexpr int COLUMN_COUNT = 5;
inline constexpr int RESULT_COUNT = 15;
// The bet levels are sent under this MsgID.
inline constexpr std::int64_t kBetLevelMsgId = 6;

// A symbol. IsMagic above 0 makes it a wild on lines; the first symbol with IsBonus above 0 is
// the bonus symbol, the first with IsScatter above 0 the scatter.
struct Slot {
  std::int64_t SlotID = 0;
  std::string Name;
  std::int64_t IsMagic = 0;
  std::int64_t IsBonus = 0;
  std::int64_t IsScatter = 0;
};
BOOST_DESCRIBE_STRUCT(Slot, (), (SlotID, Name, IsMagic, IsBonus, IsScatter))

// A pay line: the decimal digits of Shape, most significant for column 0, are the rows (0 to 2)
// of the line in columns 0 to 4; leading zeros are not written (the top line is 0).
using WinShape = slotcommon::paylines::WinShape;
using WinRate = slotcommon::paylines::WinRate;
// A run of Count cells of the symbol on one line pays bet x Win / the number of lines.
using Win = slotcommon::paylines::Win;

// A fixed grid of symbol ids; a short one is filled up with random ids from 1 to 10.
struct TestSlots {
  std::vector<std::int64_t> Slots;
};
BOOST_DESCRIBE_STRUCT(TestSlots, (), (Slots))

// A candidate for the changing symbol of the free spins, with its weight.
struct FreeSlotChange {
  std::int64_t SlotId = 0;
  std::int64_t Chance = 0;
};
BOOST_DESCRIBE_STRUCT(FreeSlotChange, (), (SlotId, Chance))

using SlotMoxet_FreeAdBet = slotcommon::admanager::FreeAdBet;

// The settings file.
struct GameSettings {
  std::int64_t MinBet = 0;  // accepted, no effect
  std::int64_t MaxBet = 0;  // accepted, no effect
  std::optional<std::vector<Slot>> Slots;
  std::optional<std::vector<WinShape>> WinShpes;
  std::vector<Win> Wins;
  std::vector<slotcommon::betlevel::BetLevel> BetLevels;
  std::int64_t TaxRate = 0;
  std::int64_t MaxNoneFreeCount = 0;
  std::vector<TestSlots> Test;  // when not empty, every base grid is one of these
  std::vector<FreeSlotChange> FreeSlotChanged;
  slotcommon::admanager::AdBetList AdBets;  // sorted by AdCount, highest first, after each load
  std::int64_t MinJackpotGameCount = 0;     // bonus symbols that start the bonus
};
BOOST_DESCRIBE_STRUCT(GameSettings, (),
                      (MinBet, MaxBet, Slots, WinShpes, Wins, BetLevels, TaxRate, MaxNoneFreeCount, Test,
                       FreeSlotChanged, AdBets, MinJackpotGameCount))

// What the draws need of the settings, built once per load: the symbols by id with their pays
// by run length, and each line's cells.
struct PayTable {
  struct Symbol {
    std::int64_t id = 0;
    bool wild = false;
    bool payable[COLUMN_COUNT + 1] = {};  // by run length: a Win entry of the symbol lists it
    std::int64_t pay[COLUMN_COUNT + 1] = {};
  };
  std::vector<Symbol> symbols;  // the distinct ids of Slots in list order, then the empty symbol
  int empty = 0;                // index of the empty symbol (id 0), for ids Slots does not list
  slotcommon::paylines::SymbolIndex index;       // the symbols of Slots by id
  std::vector<slotcommon::paylines::Line> lines;  // each line's cells, column 0 to 4

  // The symbol index of an id; an id Slots does not list logs "slotmoxet.slotmanager.getSlot
  // failed %d" and gives the empty symbol.
  int getSlot(std::int64_t id) const;
};

// One loaded version of the game.
struct Machine {
  bool loaded = false;  // false until the first good settings load
  std::shared_ptr<const GameSettings> settings;
  std::shared_ptr<const PayTable> pays;
  std::int64_t bonusId = 0;    // the bonus symbol, 0 when none
  std::int64_t scatterId = 0;  // the scatter, 0 when none
  std::shared_ptr<const slotcommon::betlevel::BetLevelManager> levels;
  // "slotmoxet_normal_mul", "slotmoxet_bonus_mul", "slotmoxet_free_mul".
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> normal;
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> bonus;
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> free;

  bool HasBonus() const { return bonusId != 0; }
  bool HasScatter() const { return scatterId != 0; }
  // The three reel tables have loaded (the base grid needs none while Test grids are set).
  bool TablesReady() const;
};

inline constexpr std::string_view kNormalTable = "slotmoxet_normal_mul";
inline constexpr std::string_view kBonusTable = "slotmoxet_bonus_mul";
inline constexpr std::string_view kFreeTable = "slotmoxet_free_mul";
// What the draws need of every reel table: five reels (or fifteen cells) per bet level.
inline constexpr slotcommon::slotcount::TableRules kTableRules{.columns = COLUMN_COUNT};

// Refuses settings the draws cannot use (no bet levels; a line whose Shape is negative, longer
// than five digits or has a digit above 2; a bonus symbol id outside 0 to 99, which the cell
// encoding id + 100 x multiple cannot carry) and sorts AdBets.
Error CheckSettings(GameSettings& settings);
// Decodes a settings file onto into (keys missing from the text keep their values) and checks
// it; into is only changed when the text decodes and passes.
Error DecodeSettings(std::string_view text, GameSettings& into);
PayTable BuildPayTable(const GameSettings& settings);
// A loaded version of checked settings and their tables.
Machine NewMachine(GameSettings settings,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> normal,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> bonus,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> free);

}  // namespace tidedeck::games::moxetslot
