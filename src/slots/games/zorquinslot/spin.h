#pragma once
// The line slots' draw: one version of the settings and the player's reel table, a bet, the
// free-spin flag, the water-pool control and a random source give the spin's result. Nothing
// here writes money, sends, locks or stores; the game does that with what comes back.
//
//   auto out = getResult(*m.settings, *m.pays, *table, bet, isFree, control, rng, "ZorquinSlot");
//   out.result.Jackpot.Amount = out.jackpot ? pool->TakeShare(out.jackpotRate) : 0;

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"
#include "slots/games/zorquinslot/settings.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::zorquinslot {

// A paying line.
struct Result {
  std::int64_t SlotID = 0;
  std::int64_t SlotCount = 0;
  std::int64_t WinShapeID = 0;
  std::int64_t WinRate = 0;
};
BOOST_DESCRIBE_STRUCT(Result, (), (SlotID, SlotCount, WinShapeID, WinRate))

struct SpecialResult {
  std::int64_t SlotID = 0;
  std::int64_t SlotCount = 0;
  std::int64_t WinRate1 = 0;  // the largest multiple reached by the count
  std::int64_t WinRate2 = 0;  // the extra random multiple
};
BOOST_DESCRIBE_STRUCT(SpecialResult, (), (SlotID, SlotCount, WinRate1, WinRate2))

struct JackpotResult {
  std::int64_t WinShapeID = 0;
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(JackpotResult, (), (WinShapeID, Amount))

// MsgID 2.
struct ZorquinSlot_Result {
  std::int64_t BetAmount = 0;
  std::int64_t WinAmount = 0;  // the line wins
  std::optional<std::vector<std::int64_t>> Slots;
  std::optional<std::vector<Result>> Lines;  // null when no line pays
  SpecialResult Special;
  JackpotResult Jackpot;
  std::int64_t FreeSpin = 0;  // free spins awarded
};
BOOST_DESCRIBE_STRUCT(ZorquinSlot_Result, (), (BetAmount, WinAmount, Slots, Lines, Special, Jackpot, FreeSpin))

struct SpinOutcome {
  ZorquinSlot_Result result;  // Jackpot.Amount is 0: the game takes the pool's share
  bool jackpot = false;       // a jackpot line without wild came; Jackpot.WinShapeID names it
  std::int64_t jackpotRate = 0;  // the bet's band's BonusRate, 0 when no band fits
  int draws = 0;                 // grids drawn, the water-pool control's redraws included
};

// A result for the bet. A bet of 0 or less logs the bad-bet line ("<logName>.GameLogic.GetResult
// betAmount = %d") and gives an empty result. In a free spin a cell that shows the free-spin
// symbol is drawn again. Control 1 draws again while the line wins exceed the bet, free spins
// come or the multiple exceeds 1; control 2 while the line wins are below the bet with no free
// spins and no multiple. Every redraw is bounded (slotcount::kMaxDraws): past it the last draw
// stands and an error line is written.
SpinOutcome getResult(const GameSettings& settings, const PayTable& pays,
                      const slotcommon::slotcount::SlotCountManager& table, std::int64_t bet, bool isFree,
                      std::int64_t control, slotcommon::Rng& rng, std::string_view logName);

// The settlement's result description: {"Slots","Lines" (the paying lines' ids),"Special"
// (bet x the multiples),"Jackpot"}.
std::string getResultDesc(const ZorquinSlot_Result& result);

// The multiplier money of a result: bet x (WinRate1 + WinRate2) when that sum is above 0.
std::int64_t SpecialMoney(const ZorquinSlot_Result& result);

}  // namespace tidedeck::games::zorquinslot
