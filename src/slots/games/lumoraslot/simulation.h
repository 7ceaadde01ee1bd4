#pragma once
// The statistics simulation "fanslot" for operators: "<program> fanslot <level> <bets> <spins>"
// draws <spins> paid results and three times as many free results at the bet <level> places
// above the lowest, then plays them against a bankroll of <bets> bets and logs the outcome.
// Its jackpot feeds and pay-outs go to a pool of its own that starts from the live amount, and
// its free spins to a store of its own: the simulation changes nothing outside itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "slots/slotcommon/betlevel/betlevel.h"

namespace tidedeck::games::lumoraslot {

// The most paid spins one run draws; a larger count runs this many.
inline constexpr std::int64_t kMaxSimulatedSpins = 1'000'000;

struct SimulationArgs {
  std::int64_t bet = 0;     // the chosen level's bet
  std::int64_t amount = 0;  // the starting bankroll: the bets given x bet
  std::int64_t spins = 0;   // paid results to draw
};

// The run the command line asks for: none without all three further arguments or when the
// level is no number or no level of the list; a bets or spins argument that is no number
// counts as 0.
std::optional<SimulationArgs> ParseSimulationArgs(const std::vector<std::string>& args,
                                                  const slotcommon::betlevel::BetLevelManager& levels);

// What the replay needs of a result.
struct SimResult {
  std::int64_t WinAmount = 0;
  std::int64_t JackpotAmount = 0;
  std::int64_t FreeSpin = 0;
};

struct ReplayTotals {
  std::int64_t steps = 0;
  std::int64_t amount = 0;    // the bankroll at the end
  std::int64_t net = 0;       // wins minus stakes
  std::int64_t tax = 0;
  std::int64_t totalBet = 0;  // stakes
  std::int64_t totalWin = 0;
  bool broke = false;         // stopped with the bankroll below the bet and no free spin left

  // (total win - tax) / total bet; 0 before any stake.
  double ReturnRate() const;
};

// Plays the results in order from a bankroll of amount: while free spins are pending the next
// free result at stake 0, else the next paid one at the bet. It stops when the bankroll is below
// the bet with no free spin pending, or when the results of the kind needed are used up.
ReplayTotals Replay(const std::vector<SimResult>& paid, const std::vector<SimResult>& free, std::int64_t bet,
                    std::int64_t amount, std::int64_t taxRate);

}  // namespace tidedeck::games::lumoraslot
