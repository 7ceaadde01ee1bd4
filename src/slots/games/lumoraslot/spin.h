#pragma once
// The ways slot's draw: one loaded version, the player's reel table, the bet, the free flag
// and a random source give the spin's result. Nothing here sends, stores, locks or calls a
// service: the caller puts the free spins won into its store, the feed into its pool and pays
// the jackpot from it.
//
//   SpinOutcome out = getResult(m, table, bet, isFree, rng);
//   if (out.jackpot) out.result.JackpotAmount = pool.TakeRounded(100);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "slots/games/lumoraslot/settings.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::lumoraslot {

inline constexpr std::int64_t JackpotLevelNone = 0;
inline constexpr std::int64_t JackpotLevelMini = 1;
inline constexpr std::int64_t JackpotLevelMinor = 2;
inline constexpr std::int64_t JackpotLevelMajor = 3;
inline constexpr std::int64_t JackpotLevelGrand = 4;

// A bet of at least this feeds the pool bet / kFeedUnit.
inline constexpr std::int64_t kFeedUnit = 100000;

// One winning way. WinShape writes the way's first SlotCount cells as digits, column 0 first:
// row + 1 for columns 0, 1, 3 and 4; 1 for the top cell and 2 to 4 for rows 0 to 2 of the middle.
struct Result {
  std::int64_t SlotID = 0;
  std::int64_t SlotCount = 0;
  std::int64_t WinShape = 0;
  double WinRate = 0;
};
BOOST_DESCRIBE_STRUCT(Result, (), (SlotID, SlotCount, WinShape, WinRate))

// The fan of a spin; FanID -1 when no fan turned.
struct FanResult {
  std::int64_t FanID = -1;
  std::int64_t WinAmount = 0;
  bool IsGrand = false;
};
BOOST_DESCRIBE_STRUCT(FanResult, (), (FanID, WinAmount, IsGrand))

// MsgID 2.
struct LumoraSlot_Result {
  std::int64_t BetAmount = 0;
  std::int64_t WinAmount = 0;  // ways, free symbols and fan; the jackpot is JackpotAmount
  std::optional<std::vector<std::int64_t>> Slots;  // the 16 cells; null in an empty result
  std::optional<std::vector<Result>> Lines;        // null when no way wins
  FanResult Fan;
  bool IsFree = false;
  std::int64_t FreeSpin = 0;  // free spins won
  std::int64_t RemainFreeTime = 0;
  std::int64_t JackpotLevel = 0;
  std::int64_t JackpotAmount = 0;
};
BOOST_DESCRIBE_STRUCT(LumoraSlot_Result, (),
                      (BetAmount, WinAmount, Slots, Lines, Fan, IsFree, FreeSpin, RemainFreeTime, JackpotLevel,
                       JackpotAmount))

struct SpinOutcome {
  LumoraSlot_Result result;  // RemainFreeTime and the jackpot fields are the caller's
  std::int64_t feed = 0;     // what the spin feeds into the pool
  bool jackpot = false;      // a grand fan that pays the pool turned
};

// The winning ways of 16 cells, each winning path once at its longest, by WinShape ascending.
std::vector<Result> getResults(const SlotManager& slots, const std::vector<std::int64_t>& cells);

// The fan's pay for its id: a level fan (bet / refBet) x Win (0 when refBet is 0 or less), an
// all-wins fan winSoFar x (IsAllWins - 1), a grand fan 0 and marked; -1 gives no fan.
FanResult getFanResult(const FanManager& fans, std::int64_t fanId, std::int64_t bet, std::int64_t refBet,
                       std::int64_t winSoFar);

// The pool's feed of a spin: bet / kFeedUnit for a paid spin of at least kFeedUnit, else 0.
std::int64_t JackpotFeed(std::int64_t bet, bool isFree);

// A spin at bet on the player's table (null: none loaded, an empty result after the error
// line). The bet level's Level picks the table's column set and its Base multiplies the ways.
SpinOutcome getResult(const Machine& m, const slotcommon::slotcount::SlotCountManager* table, std::int64_t bet,
                      bool isFree, slotcommon::Rng& rng);

// The settlement's description: {"Slots": the cells, "Lines": the winning shapes}.
std::string getResultDesc(const LumoraSlot_Result& result);

}  // namespace tidedeck::games::lumoraslot
