/*
 * Draws a prize by its weight and turns its multiple into an amount; Simulate repeats the same two
 * steps without touching money.
 */
#include "slots/games/tikloslot/spin.h"

#include <cmath>
#include <limits>

namespace tidedeck::games::tikloslot {

namespace {

// Lives as long as the program, because getResult returns a reference to it.
const Prize kNoPrize{};

// The sum is made unsigned, where overflow wraps instead of being undefined.
std::int64_t Wrapped(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace

const Prize& getResult(const PrizePool& pool, slotcommon::Rng& rng) {
  if (pool.empty()) return kNoPrize;
  return pool.At(rng.Intn(pool.size)).prize;
}

std::int64_t WinAmount(std::int64_t amount, double multiple) {
  const double win = std::trunc(static_cast<double>(amount) * multiple);
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(win)) return 0;
  // 2^63 is exact in a double; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (win >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (win < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(win);
}

void Simulate(const PrizePool& pool, std::int64_t bet, std::int64_t draws, slotcommon::Rng& rng,
              SimulationTotals& totals) {
  for (std::int64_t i = 0; i < draws; ++i) {
    totals.winAmount = Wrapped(totals.winAmount, WinAmount(bet, getResult(pool, rng).Multiple));
    totals.betAmount = Wrapped(totals.betAmount, bet);
  }
}

}  // namespace tidedeck::games::tikloslot
