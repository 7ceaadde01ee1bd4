/*
 * Runs the arithmetic of the statistics simulation, without tasks or storage of its own. Command
 * line words become bounded arguments, each drawn paid spin is cut down to a small summary, and
 * Replay walks the summaries twice. The first walk settles the pool and the free-spin record for
 * the whole run, the second moves the player's amount. Prizes found in the first walk are kept by
 * spin index for the second.
 */
#include "slots/games/moxetslot/simulation.h"

#include <charconv>
#include <utility>

#include "base/log/log.h"

namespace tidedeck::games::moxetslot {

namespace {

// Go's Atoi: the whole text a decimal integer, else 0.
std::int64_t Number(const std::string& text) {
  std::int64_t v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars does not accept a leading plus sign, so it is skipped by hand.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, v);
  // Text such as "12a" stops before last and gives 0, as does a number too large for 64 bits.
  if (ec != std::errc() || end != last || first == last) return 0;
  return v;
}

}  // namespace

SimulationArgs ParseSimulationArgs(const std::vector<std::string>& args) {
  SimulationArgs a;
  // args[0] is the command word, so the numbers start at 1; those left out keep their defaults.
  if (args.size() > 1) a.initGold = Number(args[1]);
  if (args.size() > 2) a.betAmount = Number(args[2]);
  if (args.size() > 3) a.maxCount = Number(args[3]);
  if (a.maxCount > kMaxSimulationSpins) {
    log::Error("moxet simulation: maxCount %d is above %d, %d spins are drawn", a.maxCount, kMaxSimulationSpins,
               kMaxSimulationSpins);
    a.maxCount = kMaxSimulationSpins;
  }
  return a;
}

PaidSpin Summarize(const SpinOutcome& out) {
  PaidSpin s;
  s.win = out.result.WinAmount;
  if (out.result.Bonus) {
    s.hasBonus = true;
    s.bonus = out.result.Bonus->BonusResult;
    s.jackpot = out.result.Bonus->JackpotResult;
    s.grand = out.result.Bonus->JackpotLevel == JackpotLevelGrand;
  }
  s.feeds = out.feeds;
  s.triggers = out.triggers;
  return s;
}

SimulationOutcome Replay(const SimulationArgs& args, const std::vector<PaidSpin>& spins, std::int64_t poolStart,
                         std::int64_t betLevel, FreeSpinInfo record, std::int64_t freeReturnLevel,
                         slotcommon::Rng& rng) {
  const std::int64_t bet = args.betAmount;
  std::vector<std::int64_t> jackpots(spins.size());
  std::int64_t pool = poolStart;
  for (std::size_t i = 0; i < spins.size(); ++i) {
    const PaidSpin& s = spins[i];
    // The division comes first, so each feed is rounded down by itself: at one percent a bet of
    // 250 feeds 2, and three feeds add 6, not 7.
    pool += s.feeds * (bet * kFeedPercent / 100);
    jackpots[i] = s.jackpot;
    if (s.grand) {
      // The spin's own feeds are already in the pool when its share is taken.
      const std::int64_t share = GrandShare(pool);
      pool -= share;
      jackpots[i] += share;
    }
    record.applyTriggers(bet, betLevel, s.triggers);
  }

  SimulationOutcome o;
  o.poolLeft = pool;
  std::int64_t amount = args.initGold;
  std::size_t next = 0;
  while (next < spins.size()) {
    // At the cap pending free spins are passed over and only paid spins go on, which ends the loop
    // even if free spins keep winning more.
    if (record.LeftCount > 0 && o.freeSpins < kMaxSimulationFreeSpins) {
      if (auto free = record.useFreeSpin(freeReturnLevel, rng)) {
        const std::int64_t win = FreeWin(*free);
        amount += win;
        o.freeWin += win;
        ++o.freeSpins;
        if (o.freeSpins == kMaxSimulationFreeSpins)
          log::Error("moxet simulation: %d free spins played, the rest of the run is left out", o.freeSpins);
        // next stays where it is, so pending free spins are used up before another bet is taken.
        continue;
      }
    }
    // An amount equal to the bet still plays.
    if (amount < bet) break;
    const PaidSpin& s = spins[next];
    amount += s.win - bet;
    if (s.hasBonus) {
      amount += s.bonus + jackpots[next];
      ++o.bonusCount;
      o.bonusWin += s.bonus;
      o.jackpotWin += jackpots[next];
    }
    ++next;
  }
  o.left = amount;
  o.win = amount - args.initGold;
  return o;
}

}  // namespace tidedeck::games::moxetslot
