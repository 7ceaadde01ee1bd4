#pragma once
// The hold-and-respin slot's draws: one loaded version of the game, the player's return level,
// a bet, the water-pool control and a random source give a paid spin's result, its bonus and
// the free spins it wins. Nothing here writes money, sends, locks or stores: the game feeds the
// jackpot pool, adds the grand share and moves the free-spin record with what comes back.
//
//   SpinOutcome out = getResult(m, returnLevel, bet, control, record.scatterId, rng);
//   // out.feeds draws fed the pool bet / 100 each; out.triggers are the free-spin wins in order
//
// Cells: cell r x 5 + c is row r (0 top) of column c. A bonus cell holds the bonus id + 100 x
// its multiple (multiple 0 leaves the plain id).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/codec/record.h"
#include "slots/games/moxetslot/settings.h"
#include "slots/slotcommon/random.h"

namespace tidedeck::games::moxetslot {

// Water-pool control of a paid spin.
inline constexpr std::int64_t PoolControl_Lose = 1;
inline constexpr std::int64_t PoolControl_Win = 2;

inline constexpr std::int64_t JackpotLevelNone = 0;
inline constexpr std::int64_t JackpotLevelMini = 1;
inline constexpr std::int64_t JackpotLevelMinor = 2;
inline constexpr std::int64_t JackpotLevelMajor = 3;
inline constexpr std::int64_t JackpotLevelGrand = 4;

// The bonus: four boards of 15 positions, position board x 15 + cell.
inline constexpr int kBoards = 4;
inline constexpr int kPositions = kBoards * RESULT_COUNT;
inline constexpr std::int64_t kRespinCount = 3;
// Shares of the jackpot pool, in per cent: what a spin showing a bonus symbol feeds (of the
// bet) and what four full boards take (of the pool).
inline constexpr std::int64_t kFeedPercent = 1;
inline constexpr std::int64_t kGrandPercent = 10;

// A paying line.
struct Result {
  std::int64_t SlotID = 0;
  std::int64_t SlotCount = 0;
  std::int64_t WinShapeID = 0;  // the line's place in WinShpes
  std::int64_t WinRate = 0;     // the Win multiple
};
BOOST_DESCRIBE_STRUCT(Result, (), (SlotID, SlotCount, WinShapeID, WinRate))

struct BonusInfo {
  std::int64_t Pos = 0;  // board x 15 + cell
  std::int64_t Multiple = 0;
};
BOOST_DESCRIBE_STRUCT(BonusInfo, (), (Pos, Multiple))

// The bonus cells one grid or respin added (null when none).
struct Bonus_Frame {
  std::optional<std::vector<BonusInfo>> Bonuses;
};
BOOST_DESCRIBE_STRUCT(Bonus_Frame, (), (Bonuses))

struct Bonus {
  std::int64_t BetAmount = 0;
  std::int64_t RespinCount = 0;
  std::vector<Bonus_Frame> Frames;                     // the triggering grid, then one per respin
  std::optional<std::vector<BonusInfo>> ResultBonuses;  // every bonus cell in order of arrival
  std::int64_t BonusResult = 0;                         // sum of multiple x bet
  std::int64_t JackpotResult = 0;                       // the full-board prize
  std::int64_t JackpotLevel = 0;                        // full boards, 0 to 4
};
BOOST_DESCRIBE_STRUCT(Bonus, (),
                      (BetAmount, RespinCount, Frames, ResultBonuses, BonusResult, JackpotResult, JackpotLevel))

// MsgID 2.
struct SlotMoxet_Result {
  std::int64_t BetAmount = 0;
  std::int64_t WinAmount = 0;  // the line wins
  std::vector<std::int64_t> Slots;
  std::optional<std::vector<Result>> Lines;  // null when no line pays
  std::int64_t FreeSpinInner = 0;
  std::int64_t FreeSpinOuter = 0;
  std::optional<::tidedeck::games::moxetslot::Bonus> Bonus;
};
BOOST_DESCRIBE_STRUCT(SlotMoxet_Result, (), (BetAmount, WinAmount, Slots, Lines, FreeSpinInner, FreeSpinOuter, Bonus))

// A free-spin win of a draw: inner x outer spins.
struct FreeTrigger {
  std::int64_t inner = 0;
  std::int64_t outer = 0;
  bool takenBack = false;  // its draw was discarded under control 1: the spins are taken back
};

struct SpinOutcome {
  SlotMoxet_Result result;  // with a bonus, JackpotResult lacks the grand share (the pool's)
  std::int64_t feeds = 0;   // draws that showed a bonus symbol: each fed the pool bet / 100
  std::vector<FreeTrigger> triggers;  // in order; only the last can stand
  int draws = 0;
};

// A bonus cell's multiple, 0 to 10, by a draw r from 0 to 99: 0-29 0, 30-41 1, 42-51 2, 52-60 3,
// 61-69 4, 70-76 5, 77-82 6, 83-88 7, 89-93 8, 94-97 9, 98-99 10.
std::int64_t MultipleOf(std::int64_t r);
std::int64_t getRandomMultiple(slotcommon::Rng& rng);
// The free spins of a trigger: inner 1 to 3 (uniform) times outer, by a draw r from 0 to 99:
// 4 below 35, 8 below 70, 12 below 90, else 16.
std::int64_t OuterOf(std::int64_t r);
std::pair<std::int64_t, std::int64_t> getMultiple(slotcommon::Rng& rng);

// Pays the lines of 15 symbol indices of m's pay table at bet: each winning line adds
// bet x Win / the number of lines (integer division, per line) to win and appends its Result.
void PayLines(const PayTable& pays, const int (&symbols)[RESULT_COUNT], std::int64_t bet,
              std::optional<std::vector<Result>>& lines, std::int64_t& win);

// A base grid's 15 cells with the bonus multiples: a Test grid when configured, else the reel
// table's set for the return level at the bet's level. Empty without a table to draw from.
std::vector<std::int64_t> get15Slots(const Machine& m, std::int64_t returnLevel, std::int64_t betLevel,
                                     slotcommon::Rng& rng);

// The bonus started by cells at bet, its respins drawn from the bonus table's set for the
// return level, that level also indexing the set's columns (capped at the last). JackpotResult
// is the fixed prize of the full boards; four add the grand share, which the caller takes.
Bonus createBonus(const Machine& m, std::int64_t returnLevel, std::int64_t bet, const std::vector<std::int64_t>& cells,
                  slotcommon::Rng& rng);
// The fixed prize of a number of full boards: 0, 40, 70, 100 or 200 x bet.
std::int64_t obtainJackpot(std::int64_t level, std::int64_t bet);
// The grand share of a pool: (pool / 100) x 10.
std::int64_t GrandShare(std::int64_t pool);

// The free spins that 15 cells win with a record's scatter: none below 3 scatters (or without a
// scatter), else getMultiple.
std::optional<FreeTrigger> TriggerOf(std::int64_t scatterId, const std::vector<std::int64_t>& cells,
                                     slotcommon::Rng& rng);

// A paid spin at bet. Control 1 draws again while the line wins exceed the bet or the bonus
// symbols reach MinJackpotGameCount, and when free spins come (taken back); control 2 while the
// line wins are below the bet and the bonus symbols below MinJackpotGameCount. Every redraw is
// bounded (slotcount::kMaxDraws): past it the last draw stands and an error line is written.
SpinOutcome getResult(const Machine& m, std::int64_t returnLevel, std::int64_t bet, std::int64_t control,
                      std::int64_t scatterId, slotcommon::Rng& rng);

// The settlement's description: {"Slots": the cells, "Lines": the paying lines' numbers}.
std::string getResultDesc(const SlotMoxet_Result& result);

}  // namespace tidedeck::games::moxetslot
