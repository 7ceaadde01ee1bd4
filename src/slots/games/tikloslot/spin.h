#pragma once
// The prize slot's draw, pure: a pool and a random source in, a prize out; no money, no lock,
// no I/O. The bets and the statistics simulation both draw through it.

#include <cstdint>

#include "slots/games/tikloslot/settings.h"
#include "slots/slotcommon/random.h"

namespace tidedeck::games::tikloslot {

// One uniform pick of the pool's entries, resolved to the first prize of the settings with
// the entry's PrizeId; the empty prize (id 0, multiple 0) from an empty pool.
const Prize& getResult(const PrizePool& pool, slotcommon::Rng& rng);

// amount x multiple, computed in floating point and truncated towards zero; a product beyond
// the range of the amounts stops at its end, and one that is not a number gives 0.
std::int64_t WinAmount(std::int64_t amount, double multiple);

// The simulation's sums; they wrap around like the amounts of the platform's own code.
struct SimulationTotals {
  std::int64_t winAmount = 0;
  std::int64_t betAmount = 0;
};
// Adds draws prizes at bet to the totals.
void Simulate(const PrizePool& pool, std::int64_t bet, std::int64_t draws, slotcommon::Rng& rng,
              SimulationTotals& totals);

}  // namespace tidedeck::games::tikloslot
