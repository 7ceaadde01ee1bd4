#pragma once
// The statistics simulation "moxet", for operators: a run of paid spins of user id 0 at one bet,
// then a replay of them from a starting amount, with the free spins they won played in between.
// The paid spins are drawn by the game on a few tasks (order kept); the replay is a pure
// function of them. Nothing of it reaches the core service's jackpot pool or the game's
// free-spin store: the feeds and grand shares go to an in-process amount that starts from the
// live pool, and user 0's free spins live in a record of the simulation's own.
//
//   tidedeck moxet [initGold [betAmount [maxCount]]]    (defaults 1000000000 250000 1000)

#include <cstdint>
#include <string>
#include <vector>

#include "slots/games/moxetslot/freespin.h"
#include "slots/games/moxetslot/spin.h"
#include "slots/slotcommon/random.h"

namespace tidedeck::games::moxetslot {

inline constexpr std::string_view kSimulationWord = "moxet";
// The most paid spins one simulation draws (their summaries are kept until the replay).
inline constexpr std::int64_t kMaxSimulationSpins = 1'000'000;
// The most free spins one replay plays (a scatter-heavy free table could re-trigger forever).
inline constexpr std::int64_t kMaxSimulationFreeSpins = 10'000'000;

struct SimulationArgs {
  std::int64_t initGold = 1'000'000'000;
  std::int64_t betAmount = 250'000;
  std::int64_t maxCount = 1000;
};

// The command line after the program's name ("moxet", then up to three numbers); an argument
// that is not a number counts as 0, a count above kMaxSimulationSpins is cut to it.
SimulationArgs ParseSimulationArgs(const std::vector<std::string>& args);

// What the replay needs of one paid spin.
struct PaidSpin {
  std::int64_t win = 0;       // line wins
  std::int64_t bonus = 0;     // BonusResult
  std::int64_t jackpot = 0;   // the fixed full-board prize
  bool hasBonus = false;
  bool grand = false;         // four full boards: the grand share is added from the pool
  std::int64_t feeds = 0;     // draws that fed the pool
  std::vector<FreeTrigger> triggers;
};
PaidSpin Summarize(const SpinOutcome& out);

struct SimulationOutcome {
  std::int64_t left = 0;       // the final amount
  std::int64_t win = 0;        // final minus starting amount
  std::int64_t bonusCount = 0;
  std::int64_t bonusWin = 0;
  std::int64_t jackpotWin = 0;  // prizes with their grand shares
  std::int64_t freeWin = 0;
  std::int64_t poolLeft = 0;    // the in-process pool after the paid spins
  std::int64_t freeSpins = 0;   // free spins played
};

// The replay: first every paid spin in order feeds the in-process pool (bet / 100 per feed),
// takes its grand share from it and moves the record with its free-spin wins; then, from the
// starting amount and while paid spins remain, a pending free spin of the record is played and
// its win added, else the replay stops when the amount is below the bet, or takes the bet and
// adds the next paid spin's wins. Free spins draw at freeReturnLevel.
SimulationOutcome Replay(const SimulationArgs& args, const std::vector<PaidSpin>& spins, std::int64_t poolStart,
                         std::int64_t betLevel, FreeSpinInfo record, std::int64_t freeReturnLevel,
                         slotcommon::Rng& rng);

}  // namespace tidedeck::games::moxetslot
