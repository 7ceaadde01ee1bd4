#pragma once
// The line slots' settings file ("slotconf/ZorquinSlot.json", "slotconf/zumbraslot.json"), and
// a loaded version of the game: the settings with the lookup tables built from them once per
// load, and the reel tables.
//
// Keys are the field names, matched without regard to case; keys missing from a file keep the
// values of the last good load. All numbers are signed 64-bit integers.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/paylines.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::zorquinslot {

// A symbol; IsMagic above 0 makes it a wild.
struct Slot {
  std::int64_t SlotID = 0;
  std::string Name;
  std::int64_t IsMagic = 0;
};
BOOST_DESCRIBE_STRUCT(Slot, (), (SlotID, Name, IsMagic))

// A pay line: the five decimal digits of Shape, most significant first with leading zeros, are
// the rows (0 to 2) of the line on reels 0 to 4 (1210 is rows 0, 1, 2, 1, 0).
using WinShape = slotcommon::paylines::WinShape;
// A run of Count cells of the symbol on one line pays Win; a Win of -1 is the jackpot combination.
using WinRate = slotcommon::paylines::WinRate;
using Win = slotcommon::paylines::Win;

// BonusRate / 10000 of the pool for a jackpot at a bet from MinBet (included) to MaxBet (excluded).
struct JackPot_Bonus {
  std::int64_t MinBet = 0;
  std::int64_t MaxBet = 0;
  std::int64_t BonusRate = 0;
};
BOOST_DESCRIBE_STRUCT(JackPot_Bonus, (), (MinBet, MaxBet, BonusRate))

// BetRate / 10000 of a bet that wins nothing flows into the pool.
struct JackPot {
  std::int64_t BetRate = 0;
  std::vector<JackPot_Bonus> Bonus;
};
BOOST_DESCRIBE_STRUCT(JackPot, (), (BetRate, Bonus))

// At least Count free-spin symbols on the grid award Time free spins.
struct FreeSpinTime {
  std::int64_t Count = 0;
  std::int64_t Time = 0;
};
BOOST_DESCRIBE_STRUCT(FreeSpinTime, (), (Count, Time))

struct FreeSpinInfo {
  std::int64_t SlotID = 0;
  std::vector<FreeSpinTime> Time;  // sorted by Time, highest first, after each load
};
BOOST_DESCRIBE_STRUCT(FreeSpinInfo, (), (SlotID, Time))

struct Normal_Multiple {
  std::int64_t SlotCount = 0;
  std::int64_t Multiple = 0;
  std::int64_t IsSpecial = 0;
};
BOOST_DESCRIBE_STRUCT(Normal_Multiple, (), (SlotCount, Multiple, IsSpecial))

// An extra random multiple and its chance in units of 1/10000.
struct MultipleInfo {
  std::int64_t Multiple = 0;
  std::int64_t Percent = 0;
};
BOOST_DESCRIBE_STRUCT(MultipleInfo, (), (Multiple, Percent))

// The multiplier symbol.
struct SpecialMultple {
  std::int64_t SlotID = 0;
  std::vector<Normal_Multiple> NormalMultiple;
  std::vector<MultipleInfo> MultiplePercent;  // sorted by Multiple, highest first, after each load
};
BOOST_DESCRIBE_STRUCT(SpecialMultple, (), (SlotID, NormalMultiple, MultiplePercent))

using DravokSlot_FreeAdBet = slotcommon::admanager::FreeAdBet;

// The settings file.
struct GameSettings {
  std::int64_t MinBet = 0;
  std::int64_t MaxBet = 0;
  std::int64_t MaxNoneFreeCount = 0;
  std::optional<std::vector<Slot>> Slots;
  std::optional<std::vector<WinShape>> WinShpes;
  std::vector<Win> Wins;
  JackPot JackPotInfo;
  FreeSpinInfo FreeSpin;
  SpecialMultple Special;
  std::int64_t TaxRate = 0;
  slotcommon::admanager::AdBetList AdBets;
};
BOOST_DESCRIBE_STRUCT(GameSettings, (),
                      (MinBet, MaxBet, MaxNoneFreeCount, Slots, WinShpes, Wins, JackPotInfo, FreeSpin, Special,
                       TaxRate, AdBets))

// Grid size: cell r * 5 + c is row r of reel c.
inline constexpr int RESULT_COUNT = 15;
inline constexpr int ROW_COUNT = 3;
inline constexpr int COLUMN_COUNT = 5;

// What a spin needs of the settings, built once per load: symbols by id, the lines' cells and
// the pays by symbol and run length.
struct PayTable {
  // A symbol as the grid sees it; an id that Slots does not list enters the grid as "unknown":
  // id 0, not wild.
  struct Symbol {
    std::int64_t id = 0;
    int same = 0;          // the first symbol index of this id: cells of one id compare equal
    bool wild = false;
    bool special = false;  // the multiplier symbol
    bool free = false;     // the free-spin symbol
    bool payable[COLUMN_COUNT + 1] = {};  // by run length: a Win entry has this count
    std::int64_t pay[COLUMN_COUNT + 1] = {};
  };
  std::vector<Symbol> symbols;           // the distinct ids of Slots, in list order, then unknown
  int unknown = 0;                       // index of the unknown symbol
  slotcommon::paylines::SymbolIndex index;       // the symbols of Slots by id
  std::vector<slotcommon::paylines::Line> lines;  // each line's cells, reel 0 to 4

  // The symbol index of a drawn id.
  int Find(std::int64_t id) const {
    const int s = index.Find(id);
    return s < 0 ? unknown : s;
  }
};

// The settings with their bad values refused: a Shape that is negative or has a digit above 2
// (or more than five digits) names no line. Sorts the three lists.
Error CheckSettings(GameSettings& settings);
PayTable BuildPayTable(const GameSettings& settings);

// One loaded version of the game, read whole by a spin.
struct Machine {
  std::shared_ptr<const GameSettings> settings;
  std::shared_ptr<const PayTable> pays;
  std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> tables;
};

// Decodes a settings file onto into (keys missing from the text keep their values) and checks
// it; into is only changed when the text decodes and passes.
Error DecodeSettings(std::string_view text, GameSettings& into);
// What the draw needs of a reel table: five reels (or fifteen cells), and no column of the
// free-spin symbol only, since a free spin draws that symbol again.
slotcommon::slotcount::TableRules TablesRules(const GameSettings& settings);
// A version of checked settings and tables.
Machine NewMachine(GameSettings settings, std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> tables);

}  // namespace tidedeck::games::zorquinslot
